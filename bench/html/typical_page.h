// About 1 MiB of typical page HTML: a document head, navigation, articles with headings,
// paragraphs, inline formatting, links, images, lists, a table, a form, comments, character
// references, an inline script and style, repeated with varying text.
#pragma once
#include <string>

namespace plim::html::bench {

// One block of varied markup. The number i changes ids, links, the date and the comment, so no two
// blocks are identical.
inline std::string typical_body_block(int i) {
  std::string n = std::to_string(i);
  // The datetime day is i % 9 + 1, always one digit after "2024-05-0", and the shown day is i % 28
  // + 1. For example, i = 30 gives datetime "2024-05-04" and the text "May 3".
  return "<section class=\"post\" id=\"post-" + n +
         "\">\n"
         "  <h2><a href=\"/blog/post-" +
         n + "\">Notes on the garden, part " + n +
         "</a></h2>\n"
         "  <p class=\"meta\">Posted on <time datetime=\"2024-05-0" +
         std::to_string(i % 9 + 1) + "\">May " + std::to_string(i % 28 + 1) +
         "</time> by <a href=\"/about\">Sam &amp; Alex</a></p>\n"
         "  <p>The <strong>tomatoes</strong> came up early this year &mdash; about two weeks "
         "before "
         "the <em>average</em>. We watered every other day, mulched with straw, and kept the "
         "netting on until the first flowers. <a "
         "href=\"https://example.com/guide?x=1&amp;y=2\">Read "
         "the guide</a> for details.</p>\n"
         "  <img src=\"/media/photo-" +
         n +
         ".jpg\" alt=\"Rows of tomato plants\" width=\"640\" height=\"480\">\n"
         "  <ul>\n    <li>Sow indoors in March</li>\n    <li>Plant out after the last frost</li>\n"
         "    <li>Pinch out side shoots &amp; water at the base</li>\n  </ul>\n"
         "  <!-- comment " +
         n +
         " -->\n"
         "  <table class=\"harvest\"><thead><tr><th>Week</th><th>Kilograms</th></tr></thead>\n"
         "    "
         "<tbody><tr><td>1</td><td>2.5</td></tr><tr><td>2</td><td>3.75</td></tr></tbody></table>\n"
         "  <blockquote><p>&ldquo;Patience is the best fertiliser.&rdquo;</p></blockquote>\n"
         "  <p>Questions? Write to us<br>or use the form below.</p>\n"
         "  <form action=\"/_plim/contact\" method=\"post\"><label>Name <input name=\"name\" "
         "required></label><textarea name=\"message\" rows=\"4\"></textarea><button "
         "type=\"submit\">Send</button></form>\n"
         "</section>\n";
}

// Appends whole blocks while the text is shorter than size, so the result is at least size and
// overshoots by less than one block.
inline std::string typical_body(std::size_t size) {
  std::string out;
  for (int i = 0; out.size() < size; ++i) out += typical_body_block(i);
  return out;
}

inline std::string typical_page(std::size_t size) {
  // The head holds a style rule with ">", and a script whose string contains "</p>" and whose code
  // uses "<". These give the tokenizer raw-text content that is not markup.
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Garden notes &middot; Example</title>\n<link rel=\"stylesheet\" "
      "href=\"/css/site.css\">\n"
      "<style>body { margin: 0 auto; max-width: 40rem; } .post > h2 { color: #333; }</style>\n"
      "<script>document.documentElement.classList.add('js'); if (1 < 2) { var a = \"</p>\"; "
      "}</script>\n"
      "</head>\n<body>\n<header><nav><a href=\"/\">Home</a> <a href=\"/team\">Team</a> "
      "<a href=\"/contact\">Contact</a></nav></header>\n<main>\n";
  // Size must exceed the head's length plus 64, or the unsigned subtraction wraps. The closing
  // text below is 68 bytes, so the page always ends at least 4 bytes above size.
  out += typical_body(size - out.size() - 64);
  out += "</main>\n<footer><p>&copy; 2024 Example</p></footer>\n</body>\n</html>\n";
  return out;
}

}  // namespace plim::html::bench
