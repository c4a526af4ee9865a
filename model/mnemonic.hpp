#pragma once
// Menu texts mark their mnemonic with "&" ("E&xit"), and "&&" stands for a literal
// ampersand. The toolkit marks mnemonics with "_" instead.
#include <string>
#include <string_view>

namespace orvik::model {

// The text handed to the toolkit with mnemonics enabled: "Save && E&xit" becomes
// "Save & E_xit", and a literal "_" becomes "__".
std::string mnemonic_text(std::string_view text);

}  // namespace orvik::model
