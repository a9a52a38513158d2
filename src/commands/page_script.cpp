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

namespace linear {
namespace {

constexpr char script_open[] = "<script type=\"text/javascript\">";
constexpr char parameters_first[] = "function save_linear(in_min_0, in_max_0, out_min_0, out_max_0";
constexpr char parameters_channel[] = ", in_min_%d, in_max_%d, out_min_%d, out_max_%d";
constexpr char parameter_enable[] = ", ch_en_%d";
constexpr char body_open[] = ")\r\n{";
constexpr char cmd_first[] = "\r\nvar cmd = \" -s \" + \"\\\"\" + in_min_0 + \"\\\"\" + \" \" + \"\\\"\"+in_max_0+\"\\\"\" + \" \" + \"\\\"\"+out_min_0+\"\\\"\" + \" \" + \"\\\"\"+out_max_0 +\"\\\"\"";
constexpr char cmd_channel[] = "+ \" \" + \"\\\"\" + in_min_%d + \"\\\"\" + \" \" + \"\\\"\"+in_max_%d+\"\\\"\" + \" \" + \"\\\"\"+ out_min_%d + \"\\\"\" + \" \" + \"\\\"\"+out_max_%d+\"\\\"\"";
constexpr char cmd_enable[] = " + \" \" + \"\\\"\"+ch_en_%d+\"\\\"\"";
constexpr char post_statement[] = ";\r\n$.post('command-to-plugin.php',{ cmd: escape(cmd), plugin_name:'ai/linear.cgi' }, function(data){  set_text('id_load', data); });";
constexpr char script_close[] = "\r\n}</script>";

struct page_script {
    template <class S>
    constexpr void operator()(S &s) const {
        put_text(s, script_open);
        put_text(s, parameters_first);
        for (int k = 1; k < channel_count; ++k) put_numbered(s, parameters_channel, k);
        for (int k = 0; k < channel_count; ++k) put_numbered(s, parameter_enable, k);
        put_text(s, body_open);
        put_text(s, cmd_first);
        for (int k = 1; k < channel_count; ++k) put_numbered(s, cmd_channel, k);
        for (int k = 0; k < channel_count; ++k) put_numbered(s, cmd_enable, k);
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
