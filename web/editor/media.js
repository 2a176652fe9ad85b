// The media module (in progress).
modules.push(() => {});
