// The collections module (in progress).
modules.push(() => {});
