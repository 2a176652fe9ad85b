// The inline module (in progress).
modules.push(() => {});
