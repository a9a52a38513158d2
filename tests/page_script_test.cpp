// The page script's exact text, and what the printed function does when a
// browser-like host calls it (run in node with stand-ins for $.post and
// set_text).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logger_fixture.h"
#include "settings/save_arguments.h"
#include "test_support.h"

namespace {

using namespace linear;

// The tag's length is also used further down, to cut the bare script out of the printed text
// before node evaluates it.
const std::string script_open = "<script type=\"text/javascript\">";
// Begins with the semicolon and line break that end the cmd statement, so that a search can join
// it directly to the last enable value.
const std::string post_statement =
    ";\r\n$.post('command-to-plugin.php',{ cmd: escape(cmd), plugin_name:'ai/linear.cgi' }, "
    "function(data){  set_text('id_load', data); });";
const std::string script_close = "\r\n}</script>";

// Starts a new run of the plug-in at each call. A failed check does not stop the caller, which
// then goes on with whatever was printed.
std::string page_script() {
    const auto r = run_plugin({"-j"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    return r.out;
}

// Keeps empty parts, so n separators give n + 1 parts: "a, b" cut at ", " gives "a" and "b". The
// separator must not be empty, or the search would stay at the same place for ever.
std::vector<std::string> split(const std::string &s, const std::string &sep) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at; (at = s.find(sep, from)) != std::string::npos; from = at + sep.size())
        parts.push_back(s.substr(from, at - from));
    parts.push_back(s.substr(from));
    return parts;
}

size_t count_of(const std::string &s, const std::string &what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

TEST(PageScript, IsOneScriptElementWithExactlyFourCrLf) {
    const std::string s = page_script();
    // A reverse search from position 0 can match only at the very start, which makes this a prefix
    // test.
    EXPECT_EQ(s.rfind(script_open + "function save_linear(in_min_0, in_max_0, out_min_0, out_max_0, in_min_1", 0),
              0u);
    ASSERT_GE(s.size(), script_close.size());
    EXPECT_EQ(s.substr(s.size() - script_close.size()), script_close);
    // Each CR LF pair holds one CR and one LF, so three equal counts leave no room for a lone CR
    // or LF elsewhere.
    EXPECT_EQ(count_of(s, "\r\n"), 4u);
    EXPECT_EQ(count_of(s, "\r"), 4u);
    EXPECT_EQ(count_of(s, "\n"), 4u);
    // The four line breaks: after the parameter list, after the opening
    // brace, after the cmd statement, after the post statement.
    const auto lines = split(s, "\r\n");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].back(), ')');
    EXPECT_EQ(lines[1], "{");
    EXPECT_EQ(lines[2].rfind("var cmd = ", 0), 0u);
    EXPECT_EQ(lines[2].back(), ';');
    // The split removed the line break and left the semicolon at the end of the line before, so
    // both are put back for the comparison.
    EXPECT_EQ(";\r\n" + lines[3], post_statement);
    EXPECT_EQ(lines[4], "}</script>");
    // Nothing else is printed: the same text every run.
    EXPECT_EQ(page_script(), s);
}

TEST(PageScript, ParametersFollowTheSaveLayout) {
    const std::string s = page_script();
    const std::string head = script_open + "function save_linear(";
    ASSERT_EQ(s.rfind(head, 0), 0u);
    const size_t end = s.find(")\r\n{");
    ASSERT_NE(end, std::string::npos);
    const auto params = split(s.substr(head.size(), end - head.size()), ", ");
    // Each name is placed by the index functions of the save arguments, so the printed parameter
    // order is checked against that layout. A place that no index reaches stays empty and fails
    // the comparison.
    std::vector<std::string> want(save_value_count);
    const char *const names[range_field_count] = {"in_min_", "in_max_", "out_min_", "out_max_"};
    for (int k = 0; k < channel_count; ++k) {
        for (int field = 0; field < range_field_count; ++field)
            want[range_value_index(k, field)] = names[field] + std::to_string(k);
        want[enable_value_index(k)] = "ch_en_" + std::to_string(k);
    }
    EXPECT_EQ(params, want);
}

TEST(PageScript, CommandTextQuotesEveryChannelsFieldsThenEveryEnable) {
    const std::string s = page_script();
    // Channel 0 has its own literal because the blanks around its out_min and out_max differ from
    // those of the later channels.
    const std::string first =
        "\r\nvar cmd = \" -s \" + \"\\\"\" + in_min_0 + \"\\\"\" + \" \" + \"\\\"\"+in_max_0+\"\\\"\" + \" \" + "
        "\"\\\"\"+out_min_0+\"\\\"\" + \" \" + \"\\\"\"+out_max_0 +\"\\\"\"";
    auto channel = [](int k) {
        const std::string n = std::to_string(k);
        return "+ \" \" + \"\\\"\" + in_min_" + n + " + \"\\\"\" + \" \" + \"\\\"\"+in_max_" + n +
               "+\"\\\"\" + \" \" + \"\\\"\"+ out_min_" + n + " + \"\\\"\" + \" \" + \"\\\"\"+out_max_" + n +
               "+\"\\\"\"";
    };
    auto enable = [](int k) { return " + \" \" + \"\\\"\"+ch_en_" + std::to_string(k) + "+\"\\\"\""; };
    // The three searches cover the start, the change from ranges to enables, and the end. The
    // counts after them cover the channels between; parameter names are not counted, as no plus
    // sign stands before them.
    EXPECT_NE(s.find("{" + first + channel(1) + channel(2)), std::string::npos);
    EXPECT_NE(s.find(channel(150) + channel(151) + enable(0) + enable(1)), std::string::npos);
    EXPECT_NE(s.find(enable(150) + enable(151) + post_statement + script_close), std::string::npos);
    EXPECT_EQ(count_of(s, "+out_max_"), static_cast<size_t>(channel_count));
    EXPECT_EQ(count_of(s, "+ch_en_"), static_cast<size_t>(channel_count));
}

// Runs the printed function in node the way the host page does, and
// checks the command text it posts and where the answer goes.
TEST(PageScript, BuildsTheSaveCommandTextInABrowserLikeHost) {
    if (run_command({"sh", "-c", "command -v node"}).status != 0) GTEST_SKIP() << "node is not installed";
    const std::string s = page_script();
    // Node evaluates plain JavaScript, so both tags are cut off; the line break before the closing
    // brace stays.
    const std::string body = s.substr(script_open.size(), s.size() - script_open.size() - std::string("</script>").size());
    fixture::write_file("/var/www/page_script.js", body);
    fixture::save_values form;
    for (int k = 0; k < channel_count; ++k) form.enable(k, "1");
    form.range(0, in_min_field, "1").range(0, in_max_field, "2").range(0, out_min_field, "3").range(0, out_max_field, "4");
    form.range(1, in_max_field, " 2 x");  // passed as it is
    form.range(2, in_min_field, "a\"b");
    // Escapes only quotes and backslashes, which is enough for the values used here: a"b becomes
    // "a\"b". It writes the input array and also the expected cmd in node's answer.
    auto json_string = [](const std::string &text) {
        std::string j = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\') j += '\\';
            j += c;
        }
        return j + "\"";
    };
    // The values as a JSON array, and the command text they must make.
    std::string values, cmd = " -s";
    // One pass builds both texts, so the order of the arguments and that of the expected command
    // cannot differ. With 1 and 2 as the first values, cmd starts as -s "1" "2" after a leading
    // blank.
    for (const std::string &v : form.v) {
        values += (values.empty() ? "[" : ",") + json_string(v);
        cmd += " \"" + v + "\"";
    }
    values += "]";
    fixture::write_file("/var/www/values.json", values);
    // The direct eval lets the printed function see the local $ and set_text. The result entry
    // must stay ahead of those that read posted and shown, since the call to save_linear fills
    // them. JSON.stringify drops an undefined result, so the expected answer has no such key, and
    // a function that returned a value would fail the test.
    const char harness[] = R"JS(
const fs = require('fs');
let posted = null, shown = null;
const $ = { post(url, fields, done) { posted = { url, fields }; done('ANSWER'); } };
function set_text(id, text) { shown = { id, text }; }
eval(fs.readFileSync('/var/www/page_script.js', 'utf8') + '; globalThis.save_linear = save_linear;');
const values = JSON.parse(fs.readFileSync('/var/www/values.json', 'utf8'));
console.log(JSON.stringify({ n: save_linear.length, result: save_linear(...values),
                             url: posted.url, plugin: posted.fields.plugin_name,
                             cmd: unescape(posted.fields.cmd),
                             escaped: posted.fields.cmd === escape(unescape(posted.fields.cmd)),
                             shown }));
)JS";
    fixture::write_file("/var/www/harness.js", harness);
    const auto r = run_command({"node", "/var/www/harness.js"});
    ASSERT_EQ(r.status, 0) << r.err;

    // JSON.stringify escapes the quotes and backslashes of cmd.
    EXPECT_EQ(r.out, "{\"n\":" + std::to_string(save_value_count) +
                         ",\"url\":\"command-to-plugin.php\",\"plugin\":\"ai/linear.cgi\",\"cmd\":" + json_string(cmd) +
                         ",\"escaped\":true,\"shown\":{\"id\":\"id_load\",\"text\":\"ANSWER\"}}\n");
}

}  // namespace
