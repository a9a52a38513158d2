// Page script (-j): the browser-side function save_linear, which joins the
// 760 values of the configuration form into the save command's argument
// text and posts it to the host page that runs the plug-in. Fixed text apart
// from the channel numbers; it reads nothing.
#include <cstdio>

#include "commands/commands.h"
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

}  // namespace

int run_page_script() {
    std::fputs(script_open, stdout);
    std::fputs(parameters_first, stdout);
    for (int k = 1; k < channel_count; ++k) std::printf(parameters_channel, k, k, k, k);
    for (int k = 0; k < channel_count; ++k) std::printf(parameter_enable, k);
    std::fputs(body_open, stdout);
    std::fputs(cmd_first, stdout);
    for (int k = 1; k < channel_count; ++k) std::printf(cmd_channel, k, k, k, k);
    for (int k = 0; k < channel_count; ++k) std::printf(cmd_enable, k);
    std::fputs(post_statement, stdout);
    std::fputs(script_close, stdout);
    std::fflush(stdout);
    return 0;
}

}  // namespace linear
