// Page script (-j): the browser-side function save_linear, which joins the
// values of the configuration form into the save command's argument
// text and posts it to the host page that runs the plug-in. Fixed text apart
// from the channel numbers; it reads nothing, so the compiler builds it whole
// and the command writes that constant.
#include <cstdio>

#include "commands/commands.h"
#include "files/write.h"
#include "text/fixed_text.h"
#include "text/page_text.h"
#include "exchange/channels.h"
#include "settings/save_arguments.h"

namespace linear {
namespace {

constexpr char script_open[] = "<script type=\"text/javascript\">";
constexpr char parameters_open[] = "function save_linear(";
constexpr char body_open[] = ")\r\n{";
constexpr char cmd_open[] = "\r\nvar cmd = \" -s \" + ";
constexpr char post_statement[] = ";\r\n$.post('command-to-plugin.php',{ cmd: escape(cmd), plugin_name:'ai/linear.cgi' }, function(data){  set_text('id_load', data); });";
constexpr char script_close[] = "\r\n}</script>";

// A group's text of a channel in one of the script's lists: `opening` for
// channel 0 where the group opens the list, without a separator (none for a
// group that does not: an opening it lacks does not compile), `following`
// for every other channel.
struct list_text {
    const char *opening;
    const char *following;
};

// Each group's texts (save_arguments.h gives the groups and their order) in
// the parameter list and in the joined command. A group without its texts
// here does not compile.
template <save_value_group G>
struct value_text;
template <>
struct value_text<save_value_group::range_fields> {
    static constexpr list_text parameters = {"in_min_0, in_max_0, out_min_0, out_max_0",
                                             ", in_min_%d, in_max_%d, out_min_%d, out_max_%d"};
    static constexpr list_text cmd = {
        "\"\\\"\" + in_min_0 + \"\\\"\" + \" \" + \"\\\"\"+in_max_0+\"\\\"\" + \" \" + \"\\\"\"+out_min_0+\"\\\"\" + \" \" + \"\\\"\"+out_max_0 +\"\\\"\"",
        "+ \" \" + \"\\\"\" + in_min_%d + \"\\\"\" + \" \" + \"\\\"\"+in_max_%d+\"\\\"\" + \" \" + \"\\\"\"+ out_min_%d + \"\\\"\" + \" \" + \"\\\"\"+out_max_%d+\"\\\"\""};
};
template <>
struct value_text<save_value_group::enable> {
    static constexpr list_text parameters = {nullptr, ", ch_en_%d"};
    static constexpr list_text cmd = {nullptr, " + \" \" + \"\\\"\"+ch_en_%d+\"\\\"\""};
};

// Every channel's text of group G in one list.
template <save_value_group G, class S>
constexpr void put_values(S &s, const list_text &text) {
    int k = 0;
    if constexpr (opens_save_values<G>) put_numbered(s, text.opening, k++);
    for (; k < channel_count; ++k) put_numbered(s, text.following, k);
}

struct page_script {
    template <class S>
    constexpr void operator()(S &s) const {
        put_text(s, script_open);
        put_text(s, parameters_open);
        for_each_save_group([&s](auto group) {
            put_values<decltype(group)::value>(s, value_text<decltype(group)::value>::parameters);
        });
        put_text(s, body_open);
        put_text(s, cmd_open);
        for_each_save_group([&s](auto group) {
            put_values<decltype(group)::value>(s, value_text<decltype(group)::value>::cmd);
        });
        put_text(s, post_statement);
        put_text(s, script_close);
    }
};

}  // namespace

int run_page_script() {
    using script = fixed_text<page_script>;
    std::fflush(stdout);
    write_all(1, script::text.data, script::length);
    return 0;
}

}  // namespace linear
