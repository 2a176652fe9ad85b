}).catch((e) => {
  fail("Could not load editor. Refresh the page and sign in again.");
  console.error(e);
});
})();
