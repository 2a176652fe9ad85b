// Extracting multisnip seed cards: adjacent cards of one name become one generated loop, and
// a page without a list of that name gets one item per card.
#include <map>

#include "base/source_error.h"
#include "base/text.h"
#include "extract/multisnips.h"
#include "sitescan/markup.h"
#include "sitescan/multisnips.h"
#include "sitescan/regions.h"
#include "snips/sanitize.h"

namespace plim::extract {
namespace {

// True when every character is HTML white space (space, tab, newline, form feed, carriage return);
// an empty view also counts, so two cards that touch directly are still adjacent.
bool html_space_only(std::string_view s) {
  return s.find_first_not_of(" \t\n\f\r") == std::string_view::npos;
}

// A region-scan error of a card body, pinned to the file's line instead of the body's.
Error in_file(const Error& e, std::string_view file, std::string_view text, size_t body_start) {
  const SourceError* se = as<SourceError>(e);
  // Only a SourceError that names this same file and carries a cause is rebased; any other error
  // is returned unchanged.
  if (se == nullptr || se->file != file || e.cause() == nullptr) return e;
  int line = line_of_offset(text, body_start) + se->line - 1;
  return make_source_error(std::string(file), line, excerpt(text, line), *e.cause());
}

// One seed card turned into its generated card and the item's field values.
struct SeedCard {
  std::string card;
  std::map<std::string, std::string> fields;
};

// Builds the generated card from three parts: the start tag without its multisnip attribute, then
// the body with photo fields bound and each scanned region replaced by {snip.LABEL}, then the text
// after the body up to the block end. The item's fields start as the photo keys and take each
// region's content, so a region label repeating a photo field name fails as a duplicate.
Result<SeedCard> seed_card(const fsafe::Root& folder, std::string_view file, std::string_view text,
                           const tmpl::MultiBlock& b, snips::Store& store,
                           std::set<std::string>& used) {
  std::string_view start_tag = text.substr(b.start, b.body_start - b.start);
  auto [attr_from, attr_to] = sitescan::attribute_span(start_tag, "multisnip");
  if (attr_from < 0) return fail("missing multisnip attribute");
  auto photos = extract_multi_photos(folder, text.substr(b.body_start, b.body_end - b.body_start),
                                     store, used);
  if (!photos) return fail(photos.error());
  const std::string& body = photos->body;
  // Regions are scanned in the photo-bound body, so every region offset below indexes `body`, not
  // `text`.
  auto scan = sitescan::scan_regions(file, body, {});
  if (!scan) return fail(in_file(scan.error(), file, text, b.body_start));
  if (!scan->referenced.empty())
    return fail("multisnip seeds cannot contain existing snip references");

  SeedCard out;
  out.fields = photos->keys;
  out.card = sitescan::without_span(start_tag, static_cast<size_t>(attr_from),
                                    static_cast<size_t>(attr_to));
  size_t at = 0;
  for (const sitescan::Region& r : scan->regions) {
    if (!sitescan::markup::valid_field_name(r.label))
      return fail("multisnip fields need a name, such as snip=\"name\"");
    if (out.fields.contains(r.label)) return fail("duplicate multisnip field");
    out.fields[r.label] = r.content;
    // Copies the markup between the previous region's end and this region's start with the
    // region's attribute span dropped; the attribute offsets are shifted by `at` because the slice
    // begins there.
    out.card += sitescan::without_span(std::string_view(body).substr(at, r.start - at),
                                       r.attribute_start - at, r.attribute_end - at);
    out.card += "{snip." + r.label + "}";
    at = r.end;
  }
  // The body after the last region, or the whole body when there are no regions.
  out.card.append(body, at);
  out.card.append(text.substr(b.body_end, b.end - b.body_end));
  return out;
}

}  // namespace

// Walks the blocks in order and copies the text between them unchanged. The first card of a name
// becomes a {#multisnip NAME} loop around its generated card. Later cards of that name must follow
// the previous block with only white space between and must generate the same card; they are then
// dropped from the output. Each card's fields are cleaned and, when the page had no list of that
// name, appended as an item with a new ID.
Result<std::string> extract_multisnips(const fsafe::Root& folder, std::string_view file,
                                       std::string_view text, snips::Store& store,
                                       std::set<std::string>& used) {
  auto blocks = sitescan::author_multisnips(file, text);
  if (!blocks) return fail(blocks.error());
  // With no seed cards the text is returned as it was.
  if (blocks->empty()) return std::string(text);
  std::map<std::string, std::string> cards;  // name -> generated card
  std::map<std::string, bool> seeded;        // name -> the page gets the seed items
  std::string out;
  const tmpl::MultiBlock* prev = nullptr;
  size_t copied = 0;
  for (const tmpl::MultiBlock& b : *blocks) {
    bool seen = cards.contains(b.name);
    // prev is the block just before this one, of any name, so cards A, B, A fail because the
    // second A follows a B.
    if (seen && (prev == nullptr || prev->name != b.name ||
                 !html_space_only(text.substr(prev->end, b.start - prev->end)))) {
      return failf("{}: seed cards for one multisnip must be adjacent", file);
    }
    auto seed = seed_card(folder, file, text, b, store, used);
    if (!seed) return fail(seed.error());
    if (seen && cards[b.name] != seed->card) {
      return failf("{}: multisnip seed cards must use identical markup outside their fields", file);
    }
    cards[b.name] = seed->card;
    // The definition of the generated card says which fields are photos and which are rich; photo
    // values are library keys and stay as they are.
    auto def = sitescan::card_definition(seed->card);
    if (!def) return fail(def.error());
    for (auto& [field, value] : seed->fields) {
      if (def->photos.contains(field)) continue;
      auto rich = def->fields.find(field);
      // A field missing from the definition is cleaned as not rich.
      auto clean = snips::CleanField(value, rich != def->fields.end() && rich->second);
      if (!clean) return fail(clean.error());
      value = std::move(*clean);
    }
    snips::Page& page = store.page(sitescan::snip_scope(file));
    // Decided once per name at its first card, before that card creates the list, so the following
    // adjacent cards still add their items.
    if (!seen) seeded[b.name] = !page.Multis.contains(b.name);
    if (seeded[b.name]) {
      auto id = snips::reserveID(snips::secure_source(), &used);
      if (!id) return fail(id.error());
      auto& list = page.Multis[b.name];
      // The list may be present but empty-valued; it is created before the first push.
      if (!list) list.emplace();
      list->push_back(snips::MultiItem{std::move(*id), std::move(seed->fields)});
    }
    out.append(text.substr(copied, b.start - copied));
    // Only the first card of a name leaves markup; the text of later cards is skipped because
    // copied jumps to b.end.
    if (!seen) out += "{#multisnip " + b.name + "}\n" + seed->card + "\n{/multisnip}";
    copied = b.end;
    prev = &b;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace plim::extract
