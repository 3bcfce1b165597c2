// The split of a list field of `core` (keywords, categories) into its items.
#pragma once
#include <string_view>
#include <vector>

namespace isi {

// The items that `field` (a `core` field as stored, with its fill blanks)
// gives, in order, each as it stands in the field before its cut to the
// table's width. Nothing when the field does not begin with a byte above the
// blank. An item runs to the next ";"; the one character after each ";" is
// dropped; an item may be empty or begin with a blank, except the last one
// after a ";", which is listed only when it begins above the blank. Without
// any ";" the one item is the field without its trailing blanks.
std::vector<std::string_view> list_items(std::string_view field);

}  // namespace isi
