// The test seam of the edit store's writes (set_save_write_hook in editstore/store.h).
#pragma once

#include <string_view>

namespace plim::editstore {

// Calls the hook, when one is set, with the step about to happen.
void before_save_write(std::string_view step);

}  // namespace plim::editstore
