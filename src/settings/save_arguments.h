// The values of the save command (-s), in the order the configuration page
// posts them: the four range fields of every channel, channel by channel,
// then the enable value of every channel. The save command, the pages that
// post them, the logger's stand-ins, the tools and the tests take the layout
// from here; scripts and browser tests get it from build/host/logger-files
// --layout.
#ifndef LINEAR_SETTINGS_SAVE_ARGUMENTS_H
#define LINEAR_SETTINGS_SAVE_ARGUMENTS_H

#include <cstddef>
#include <type_traits>
#include <utility>

#include "exchange/channels.h"
#include "settings/settings_file.h"

namespace linear {

// The values come in groups, each group its values of every channel,
// channel by channel.
enum class save_value_group { range_fields, enable };
constexpr save_value_group save_value_order[] = {save_value_group::range_fields, save_value_group::enable};

constexpr int values_per_channel(save_value_group group) {
    switch (group) {
    case save_value_group::range_fields: return range_field_count;
    case save_value_group::enable: return 1;
    }
    return 0;
}

// Position of a group's first value: after every group before it.
constexpr int save_group_start(save_value_group group) {
    int start = 0;
    for (const save_value_group g : save_value_order) {
        if (g == group) break;
        start += values_per_channel(g) * channel_count;
    }
    return start;
}
constexpr int save_values_in_groups() {
    int count = 0;
    for (const save_value_group g : save_value_order) count += values_per_channel(g) * channel_count;
    return count;
}

constexpr int range_value_count = values_per_channel(save_value_group::range_fields) * channel_count;  // 608
constexpr int save_value_count = save_values_in_groups();                                               // 760
constexpr int range_values_start = save_group_start(save_value_group::range_fields);
constexpr int enable_values_start = save_group_start(save_value_group::enable);

// Position, among the values, of a range field of channel k and of its enable value.
constexpr int range_value_index(int k, int field) { return range_values_start + range_field_count * k + field; }
constexpr int enable_value_index(int k) { return enable_values_start + k; }

// Calls visit once for every group, in their order, with the group as a
// compile-time value (std::integral_constant<save_value_group, G>), so that
// the pages that list the values follow the order without a loop of their
// own over it.
template <class Visit, std::size_t... I>
constexpr void visit_save_groups(Visit &visit, std::index_sequence<I...>) {
    (visit(std::integral_constant<save_value_group, save_value_order[I]>{}), ...);
}
template <class Visit>
constexpr void for_each_save_group(Visit visit) {
    visit_save_groups(visit, std::make_index_sequence<sizeof save_value_order / sizeof save_value_order[0]>{});
}

// Whether group G opens the values, its channel 0 then the first of them.
template <save_value_group G>
constexpr bool opens_save_values = G == save_value_order[0];

}  // namespace linear

#endif
