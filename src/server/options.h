// Option settings: the `setOptions` and `getOptionsInfo` commands.
//
// Five option keys set fields of the option block (ServerOptions); three set
// further settings kept here. Every accepted value that differs from the
// current one drops the cached model checker, so that no model checker runs
// with options other than those it was made with; an equal value keeps it.
#pragma once

#include <cstdint>

namespace server {

/// One option key: its name and its number in the option table.
struct OptionKey {
    const char* name;
    int number;
};

/// The option of this exact key, or null. Keys shorter than 5 or longer
/// than 14 characters are never options.
const OptionKey* lookupOption(const char* key, unsigned length);

/// Zone format of the state writer: 0 all finite bounds, 1 minimal (initial).
int32_t zoneFormat();
/// The two stored flags that nothing else reads.
bool normaliseSetting();
bool storeFlagSetting();

/// Handler of `setOptions`: reads option lines up to ".", applies each at
/// once, answers "ok" and ".". A refused line ends the command with the
/// error answer after the rest of the block was read; lines applied before
/// it keep their effect.
void setOptions();

/// Handler of `getOptionsInfo`: "ok" and the option description as a block.
void getOptionsInfo();

}  // namespace server
