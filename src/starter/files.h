// The starter site carried in the executable.
//
// The source folder starter/ of the repository holds two trees, embedded as they are:
//
//   starter/files/   every file of an example site, as `plim new --starter` writes it
//   starter/clean/   the clean variants that replace files of the same path in a clean site
//                    (.plim.config.json, plim/snips.json, site/index.html,
//                    site/_navigation.html)
//
// A clean site is the example site without its example pages (site/team.html,
// site/contact.html, site/thank-you.html, site/test.html) and with the clean variants.
//
// Everything here is immutable data in the executable; the views stay valid for the whole
// run and may be used from any thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace plim::starter {

struct File {
  std::string_view path;   // relative slash path inside the new site folder
  std::string_view bytes;  // the file's exact contents
};

// The example site's files, sorted by path in byte order.
std::span<const File> Files();

// The clean variants, sorted by path; each path is also one of Files().
std::span<const File> CleanVariants();

// True for the example pages that a clean site leaves out.
bool ExampleOnly(std::string_view path);

// The files of a new site in path order: Files() for the example site (`starter` true);
// otherwise Files() without the example pages and with the clean variants in place.
std::vector<File> SiteFiles(bool starter);

// One file of the example site by path (for example "site/css/ui.css" or
// "site/admin/_toolbar.html", which the editor reads), or nullopt.
std::optional<std::string_view> Find(std::string_view path);

}  // namespace plim::starter
