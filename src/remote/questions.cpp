/*
 * Asks yes/no questions on the terminal through the shared prompt and loops until a recognised
 * answer arrives.
 */
#include "remote/questions.h"

#include "base/text.h"
#include "prompt/prompt.h"

namespace plim::remote {

Result<bool> ask_yes_no(const Context& ctx, int in, std::ostream& out, std::string_view label,
                        bool def, std::string_view retry) {
  for (;;) {
    // The default is handed to prompt::ask as "y" or "n", so whatever it returns for an empty
    // reply is parsed like a typed answer.
    auto answer = prompt::ask(ctx, in, out, label, def ? "y" : "n");
    if (!answer) return fail(answer.error());
    std::string a = to_lower_ascii(*answer);
    if (a == "y" || a == "yes") return true;
    if (a == "n" || a == "no") return false;
    // An unrecognised answer such as "maybe" prints the retry text and asks again. Flushing makes
    // the text appear before the next prompt.
    out << retry << "\n";
    out.flush();
  }
}

Result<bool> confirm_setup(const Context& ctx, int in, std::ostream& out) {
  return ask_yes_no(ctx, in, out, "Install PlimCMS on this server now? (y/n)", true,
                    "Please enter y or n.");
}

}  // namespace plim::remote
