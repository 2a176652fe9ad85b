// The theme module (in progress).
modules.push(() => {});
