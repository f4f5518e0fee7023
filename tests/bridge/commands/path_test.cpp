// Path rules against Node's path module, and the path family as the page calls it.
#include <cstdio>
#include <fstream>

#include "bridge/commands/path_rules.h"
#include "tests/support/commands_fixture.h"

namespace hlasivo {
namespace {

using namespace testing_support;

// Runs Node's path module on a batch of questions.
std::optional<Json> askNode(const Json& request) {
  char name[] = "/tmp/hlasivo-path-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return std::nullopt;
  close(fd);
  // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
  // the file before Node reads it. A named stream could still hold buffered text when the command
  // starts.
  std::ofstream(name) << request.dump();
  std::string command = std::string(HLASIVO_NODE) + " " + PATH_ORACLE + " " + name;
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  if (pipe) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // A script that exits with an error may already have printed part of its answer, so its output
    // is thrown away and counts as no answer.
    if (pclose(pipe) != 0) out.clear();
  }
  std::remove(name);
  // Covers a pipe that did not open, a failed run and a silent one alike. Json::parse would throw
  // on empty text.
  if (out.empty()) return std::nullopt;
  return Json::parse(out);
}

// The pair loops in the test below pick entries by index, every third as the first argument and
// every fifth as the second. Adding an entry in the middle changes which pairs are tried; adding
// one at the end leaves the present pairs alone.
const std::vector<std::string> kPosixInputs = {
    "",
    ".",
    "..",
    "/",
    "//",
    "///",
    "a",
    "a/",
    "/a",
    "/a/",
    "a/b/c",
    "/a/b/c/",
    "a//b",
    "./a",
    "a/./b",
    "a/../b",
    "../a",
    "../../a/b",
    "/../a",
    "/a/b/../../..",
    "a/b/../../..",
    "a/..",
    "./",
    "a/b/c/..",
    "foo.txt",
    ".bashrc",
    "a/.b",
    "a.b.c",
    "a/b.",
    "..foo",
    "/a/b.tar.gz",
    "file.",
    ".",
    "a/b/",
    "/usr//local/../bin/",
    "./../.",
    "~/x",
    "a\\b",
    "C:\\x",
    "/a/b/c.d/",
    "..a..",
    "a/...",
    "...",
    "/home/tester/Příliš žluťoučký.txt",
};

// Covers drive letters with and without a root, network shares, device prefixes and reserved
// names, with both slashes mixed. The bytes C2 B9 are a superscript one in UTF-8; the escape ends
// there because a colon is no hex digit.
const std::vector<std::string> kWindowsInputs = {
    "",
    ".",
    "..",
    "\\",
    "/",
    "\\\\",
    "C:",
    "C:\\",
    "C:/",
    "c:\\a\\b",
    "C:a",
    "C:a\\b\\..",
    "C:\\..\\a",
    "\\a\\b",
    "/a/b/",
    "a/b\\c",
    "\\\\server\\share",
    "\\\\server\\share\\",
    "\\\\server\\share\\a\\..\\b",
    "//server/share/x",
    "\\\\server",
    "\\\\server\\",
    "\\\\?\\C:\\x",
    "a\\..\\..\\b",
    ".\\a",
    "C:\\a\\b.txt",
    "C:\\a\\.b",
    "C:\\a\\b.",
    "C:\\a\\b\\",
    "C:..",
    "\\a\\..\\..",
    "x.tar.gz",
    "C:\\Users\\tester\\Příliš.txt",
    "a//b\\\\c",
    "C:\\\\a",
    "\\\\\\a\\b",
    "\\\\.\\PHYSICALDRIVE0",
    "\\\\?\\C:\\x\\..\\y",
    "a\\..\\C:x",
    "a\\b:\\c",
    "x:",
    "CON",
    "CON:",
    "con:x",
    "AUX:\\\\a",
    "x\\CON:",
    "CONx",
    "NUL.txt",
    "COM\xC2\xB9:x",
    "LPT9:y",
    "COM0:x",
};

TEST(PathRules, AgreeWithNodesPathModule) {
  // For "resolve", args[0] is the current folder and the paths start at args[1]; for "basename",
  // an optional args[1] is the suffix.
  struct Question {
    paths::Style style;
    std::string op;
    std::vector<std::string> args;
  };
  std::vector<Question> questions;
  for (auto [style, inputs] :
       {std::pair{paths::Style::Posix, &kPosixInputs}, std::pair{paths::Style::Windows, &kWindowsInputs}}) {
    for (const auto& p : *inputs) {
      for (const char* op : {"normalize", "dirname", "basename", "extname", "isAbsolute"})
        questions.push_back({style, op, {p}});
      // Some suffixes are as long as the whole name, such as "b" on "a/b" or "x.tar.gz" on itself,
      // where plain cutting would leave nothing.
      for (const char* suffix : {".txt", "b", "c", "a", ".", "x.tar.gz", ".gz"})
        questions.push_back({style, "basename", {p, suffix}});
    }
    // Joins and resolutions of pairs and triples.
    const std::string cwd = style == paths::Style::Posix ? "/home/tester/work" : "C:\\Users\\tester\\work";
    // The steps of 3 and 5 thin out the pairs while still mixing kinds of path: 44 POSIX inputs
    // give 15 times 9, or 135 pairs, instead of 1936.
    for (size_t i = 0; i < inputs->size(); i += 3) {
      for (size_t j = 0; j < inputs->size(); j += 5) {
        const auto& a = (*inputs)[i];
        const auto& b = (*inputs)[j];
        questions.push_back({style, "join", {a, b}});
        questions.push_back({style, "join", {a, b, "x/y"}});
        // Node looks up the current folder of another drive in its environment: leave that out.
        auto otherDrive = [](const std::string& p) {
          // The current folder given above is on C:, so paths on C: or c: depend only on the
          // question. Of the inputs, only "x:" names another drive; "CON:" does not, as its second
          // character is no colon.
          return p.size() >= 2 && p[1] == ':' && p[0] != 'C' && p[0] != 'c';
        };
        // Leaves out the resolve question alone: both joins of the pair are already queued, since
        // joining needs no current folder.
        if (style == paths::Style::Windows && (otherDrive(a) || otherDrive(b))) continue;
        questions.push_back({style, "resolve", {cwd, a, b}});
      }
    }
    questions.push_back({style, "join", {}});
    questions.push_back({style, "resolve", {cwd}});
  }
  Json request = Json::array();
  for (const auto& q : questions)
    request.push_back({{"style", q.style == paths::Style::Posix ? "posix" : "win32"}, {"op", q.op}, {"args", q.args}});
  auto answers = askNode(request);
  ASSERT_TRUE(answers) << "node did not answer";
  // Answers are matched to questions by position alone, so a missing one would shift those after
  // it. Equal sizes also keep the indexing below in range.
  ASSERT_EQ(answers->size(), questions.size());
  for (size_t i = 0; i < questions.size(); ++i) {
    const auto& q = questions[i];
    // Stays null for an operation that none of the lines below handles, which then differs from
    // any text or boolean answer instead of passing unseen.
    Json ours;
    if (q.op == "normalize") ours = paths::normalize(q.style, q.args[0]);
    if (q.op == "dirname") ours = paths::dirname(q.style, q.args[0]);
    if (q.op == "extname") ours = paths::extname(q.style, q.args[0]);
    if (q.op == "isAbsolute") ours = paths::isAbsolute(q.style, q.args[0]);
    if (q.op == "basename") ours = paths::basename(q.style, q.args[0], q.args.size() > 1 ? q.args[1] : "");
    if (q.op == "join") ours = paths::join(q.style, q.args);
    // Takes the question apart again: {cwd, a, b} becomes the paths {a, b} and the folder cwd, and
    // {cwd} alone becomes an empty list of paths.
    if (q.op == "resolve")
      ours = paths::resolve(q.style, std::vector<std::string>(q.args.begin() + 1, q.args.end()), q.args[0]);
    EXPECT_EQ(ours, (*answers)[i]) << (q.style == paths::Style::Posix ? "posix " : "win32 ") << q.op << " "
                                   << Json(q.args).dump();
  }
}

using PathFamily = CommandsTest;

TEST_F(PathFamily, FoldersOfTheHostSystem) {
  // Without a path the key is left out of the arguments, which is a different request from an
  // empty path; both are tried below.
  auto dir = [&](Json directory, std::optional<std::string> path = std::nullopt) {
    Json args = {{"directory", directory}};
    if (path) args["path"] = *path;
    return call("plugin:path|resolve_directory", args);
  };
  EXPECT_EQ(dir(21).value, "/home/tester");
  EXPECT_EQ(dir(1).value, "/home/tester/Music");
  EXPECT_EQ(dir(12).value, "/tmp");
  EXPECT_EQ(dir(14).value, "/home/tester/.local/share/app.hlasivo.desktop");
  // A folder kind may be given by name as well as by number: this is the answer of 14 again.
  EXPECT_EQ(dir("AppData").value, "/home/tester/.local/share/app.hlasivo.desktop");
  EXPECT_EQ(dir(13).value, "/home/tester/.config/app.hlasivo.desktop");
  EXPECT_EQ(dir(15).value, "/home/tester/.local/share/app.hlasivo.desktop");
  EXPECT_EQ(dir(16).value, "/home/tester/.cache/app.hlasivo.desktop");
  EXPECT_EQ(dir(17).value, "/home/tester/.local/share/app.hlasivo.desktop/logs");
  EXPECT_EQ(dir(6, "notes/../a.txt").value, "/home/tester/Documents/a.txt");
  EXPECT_EQ(dir(6, "").value, "/home/tester/Documents");
  EXPECT_EQ(dir(11).error(), "unknown path");  // this backend knows no resource folder
  // 0 and 24 lie just outside the accepted range on either side.
  EXPECT_EQ(dir(0).error(),
            "invalid args `directory` for command `resolve_directory`: invalid value: integer `0`, expected a folder "
            "kind from 1 to 23");
  EXPECT_EQ(dir(24).error().find("invalid args `directory`"), 0u);
  EXPECT_EQ(call("plugin:path|resolve_directory").error(),
            "invalid args `directory` for command `resolve_directory`: command resolve_directory missing required key "
            "directory");
}

TEST_F(PathFamily, TextOperationsWithTheHostRules) {
  // The parts come together as a/b/../c/d.txt and are then normalised, so b/.. drops out.
  EXPECT_EQ(call("plugin:path|join", {{"paths", {"a", "b/../c", "d.txt"}}}).value, "a/c/d.txt");
  EXPECT_EQ(call("plugin:path|normalize", {{"path", "/a//b/./c/.."}}).value, "/a/b");
  EXPECT_EQ(call("plugin:path|dirname", {{"path", "/a/b/c.txt"}}).value, "/a/b");
  EXPECT_EQ(call("plugin:path|basename", {{"path", "/a/b/c.txt"}}).value, "c.txt");
  EXPECT_EQ(call("plugin:path|basename", {{"path", "/a/b/c.txt"}, {"ext", ".txt"}}).value, "c");
  EXPECT_EQ(call("plugin:path|is_absolute", {{"path", "/a"}}).value, true);
  EXPECT_EQ(call("plugin:path|is_absolute", {{"path", "C:\\a"}}).value, false);
  EXPECT_EQ(call("plugin:path|resolve", {{"paths", {"/x", "y", "../z"}}}).value, "/x/z");
  // With no absolute part among the paths, the current folder of the process is the base, so the
  // expected text has to be built at run time.
  auto relative = call("plugin:path|resolve", {{"paths", {"q"}}}).value.get<std::string>();
  EXPECT_EQ(relative, paths::join(paths::Style::Posix, {std::filesystem::current_path().string(), "q"}));
  EXPECT_EQ(call("plugin:path|join", {{"paths", {"a", 1}}}).error(),
            "invalid args `paths` for command `join`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(call("plugin:path|basename", {{"path", "a"}, {"ext", false}}).error(),
            "invalid args `ext` for command `basename`: invalid type: boolean `false`, expected a string");
}

TEST_F(PathFamily, ExtnameGivesTheBareExtension) {
  // Only the last component counts and a trailing slash is ignored: "a.b/c.d/" gives "d", "/a.d/b"
  // gives nothing. A leading dot as in ".profile" and a final dot as in "b." begin no extension.
  // Unlike Node's extname, the answer comes without the dot.
  struct Case {
    const char* path;
    const char* extension;  // nullptr: no extension
  } cases[] = {
      {"/a/b.txt", "txt"}, {"x.tar.gz", "gz"},  {"/a/b/c.tar.gz", "gz"},  {"/a/.profile.bak", "bak"},
      {"a.b/c.d/", "d"},   {"/a/b", nullptr},   {"/a/.profile", nullptr}, {"/a/b.", nullptr},
      {"", nullptr},       {"/a.d/b", nullptr}, {"..", nullptr},          {"/", nullptr},
  };
  for (const auto& c : cases) {
    auto answer = call("plugin:path|extname", {{"path", c.path}});
    if (c.extension)
      EXPECT_EQ(answer.value, c.extension) << c.path;
    else
      EXPECT_EQ(answer.error(), "the path " + Json(c.path).dump() + " has no extension") << c.path;
  }
  EXPECT_EQ(call("plugin:path|extname", {{"path", 3}}).error(),
            "invalid args `path` for command `extname`: invalid type: integer `3`, expected a string");
}

TEST_F(PathFamily, ThePagesPathConstantsMatch) {
  // The page learns the separator and delimiter from its start-up scripts.
  const auto style = paths::styleOf(shell->osName());
  // The text has to match the script to the letter, with sep before delimiter and the same
  // spacing; a script that spelled it otherwise would fail here even with the right values.
  std::string expected =
      std::string("sep: \"") + paths::separator(style) + "\", delimiter: \"" + paths::delimiter(style) + "\"";
  bool found = false;
  for (const auto& s : view().setup().initScripts) found |= s.find(expected) != std::string::npos;
  EXPECT_TRUE(found) << expected;
}

}  // namespace
}  // namespace hlasivo
