#include "platform/linux/clipboard/pasteboard_xcb.h"

#include <poll.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/linux/testing/child_process.h"
#include "platform/linux/testing/x_display_test.h"
#include "runtime/serial_queue.h"

// The X11 pasteboard against a virtual display of the test's own, with xclip
// or a small xcb client as the other program on both sides.

namespace quandrel::platform {
namespace {

namespace type = pasteboard_type;
using testing::ChildProcess;
using testing::waitUntil;
using testing::XClient;
using Status = Pasteboard::Read::Status;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes randomBytes(std::size_t size) {
  std::mt19937 random(7);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

void writeFile(const std::filesystem::path& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool xclipInstalled() { return std::system("command -v xclip >/dev/null 2>&1") == 0; }

// Another owner of the clipboard on its own connection, answering every
// request for its targets whole from a thread of its own, or (`silent`)
// never answering at all.
class TestOwner {
public:
  TestOwner(const std::string& display, std::vector<std::pair<std::string, Bytes>> targets, bool silent = false)
      : client_(display), targets_(std::move(targets)), silent_(silent) {
    window_ = xcb_generate_id(client_.get());
    xcb_create_window(client_.get(), XCB_COPY_FROM_PARENT, window_, client_.root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    for (auto& [name, data] : targets_) atoms_.push_back(client_.atom(name));
    xcb_set_selection_owner(client_.get(), window_, client_.atom("CLIPBOARD"), XCB_CURRENT_TIME);
    client_.sync();
    thread_ = std::thread([this] { run(); });
  }
  ~TestOwner() {
    stop_ = true;
    thread_.join();
  }
  int served() const { return served_.load(); }

private:
  void run() {
    const xcb_atom_t targetsAtom = client_.atom("TARGETS");
    while (!stop_) {
      auto* event = xcb_poll_for_event(client_.get());
      if (event == nullptr) {
        pollfd fd{xcb_get_file_descriptor(client_.get()), POLLIN, 0};
        ::poll(&fd, 1, 20);
        continue;
      }
      if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST && !silent_) {
        answer(*reinterpret_cast<xcb_selection_request_event_t*>(event), targetsAtom);
      }
      std::free(event);
    }
  }

  void answer(const xcb_selection_request_event_t& request, xcb_atom_t targetsAtom) {
    xcb_atom_t property = XCB_ATOM_NONE;
    if (request.target == targetsAtom) {
      property = request.property;
      xcb_change_property(client_.get(), XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                          static_cast<std::uint32_t>(atoms_.size()), atoms_.data());
    }
    for (std::size_t i = 0; i < atoms_.size(); ++i) {
      if (atoms_[i] != request.target) continue;
      property = request.property;
      const Bytes& data = targets_[i].second;
      xcb_change_property(client_.get(), XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                          static_cast<std::uint32_t>(data.size()), data.data());
      ++served_;
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(client_.get(), 0, request.requestor, 0, reinterpret_cast<const char*>(&notify));
    xcb_flush(client_.get());
  }

  XClient client_;
  std::vector<std::pair<std::string, Bytes>> targets_;
  std::vector<xcb_atom_t> atoms_;
  const bool silent_;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  std::atomic<bool> stop_ = false;
  std::atomic<int> served_ = 0;
  std::thread thread_;
};

class PasteboardXcbTest : public testing::XDisplayTest {
protected:
  void SetUp() override {
    XDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!xclipInstalled()) GTEST_SKIP() << "xclip is not installed (scripts/setup installs it)";
    folder_ = display().log().parent_path();
    // Patient enough for xclip on a loaded machine; a silent owner costs this once.
    auto pasteboard = PasteboardXcb::make({.display = displayName(), .patience = std::chrono::seconds(3)});
    ASSERT_TRUE(pasteboard.has_value()) << pasteboard.error().reason;
    pasteboard_ = std::move(*pasteboard);
  }
  void TearDown() override {
    xclips_.clear();
    pasteboard_.reset();
    XDisplayTest::TearDown();
  }

  // xclip owns the clipboard with `data` under `target` until the test ends
  // or another owner takes it (the earlier xclip then ends by itself); waits
  // until our change count has seen it.
  void copyWithXclip(std::string_view target, const Bytes& data) {
    const auto before = pasteboard_->changeCount();
    const auto file = folder_ / ("copied-" + std::to_string(xclips_.size()));
    writeFile(file, data);
    xclips_.emplace_back(std::vector<std::string>{"env", "DISPLAY=" + displayName(), "xclip", "-quiet", "-selection",
                                            "clipboard", "-t", std::string(target), "-i",
                                              file.string()},
                         folder_ / ("xclip-" + std::to_string(xclips_.size()) + ".log"), true);
    ASSERT_TRUE(waitUntil([&] { return pasteboard_->changeCount() > before; }));
  }

  // What xclip reads from the clipboard under `target`; nothing when it
  // fails.
  std::optional<Bytes> pasteWithXclip(std::string_view target) {
    const auto out = folder_ / "pasted";
    std::filesystem::remove(out);
    const std::string command = "DISPLAY=" + displayName() + " timeout 20 xclip -selection clipboard -o -t '" +
                                std::string(target) + "' > " + out.string() + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    return readFile(out);
  }

  std::filesystem::path folder_;
  std::unique_ptr<PasteboardXcb> pasteboard_;
  std::vector<ChildProcess> xclips_;
};

TEST_F(PasteboardXcbTest, AnotherProgramsCopyReadsAsItemsOfTheSystemsTypes) {
  struct Case {
    std::string target;
    std::string data;
    std::vector<std::vector<std::string>> types;
    std::vector<std::string> itemData;  // of each item's first type
  };
  const std::string plain(type::kPlainText), html(type::kHtml), png(type::kPng), url(type::kFileUrl);
  const Case cases[] = {
      {"UTF8_STRING", "h\xc3\xa9llo\nworld", {{plain}}, {"h\xc3\xa9llo\nworld"}},
      {"text/html", "<b>bold</b>", {{html}}, {"<b>bold</b>"}},
      {"image/png", std::string("\x89PNG\r\n\x1a\n\0\x01", 10), {{png}}, {std::string("\x89PNG\r\n\x1a\n\0\x01", 10)}},
      // Each entry of a list of files is an item, comments are none; an
      // entry that is no local file stays, for the reader to leave out.
      {"text/uri-list",
       "# from a file manager\r\nfile:///tmp/a%20b.txt\r\nhttp://example.invalid/\r\nfile:///tmp/c\r\n",
       {{url}, {url}, {url}},
       {"file:///tmp/a%20b.txt", "http://example.invalid/", "file:///tmp/c"}},
      // Web links alone are no copy of files.
      {"text/uri-list", "https://example.invalid/a\r\n", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    copyWithXclip(c.target, bytesOf(c.data));
    ASSERT_EQ(pasteboard_->itemCount(), c.types.size());
    for (std::size_t item = 0; item < c.types.size(); ++item) {
      EXPECT_EQ(pasteboard_->types(item), c.types[item]);
      const auto read = pasteboard_->data(item, c.types[item].front(), 1 << 20);
      EXPECT_EQ(read, (Pasteboard::Read{Status::present, bytesOf(c.itemData[item])}));
    }
    if (c.types.empty()) continue;
    EXPECT_EQ(pasteboard_->data(c.types.size(), c.types.front().front(), 1 << 20).status, Status::absent);
    EXPECT_EQ(pasteboard_->data(0, type::kRtf, 1 << 20).status, Status::absent);
  }
  // No decoder here reads HEIC: offered, yet unreadable.
  copyWithXclip("image/heic", bytesOf("heic bytes"));
  EXPECT_EQ(pasteboard_->types(0), std::vector<std::string>{std::string(type::kHeic)});
  EXPECT_EQ(pasteboard_->data(0, type::kHeic, 1 << 20).status, Status::absent);
}

TEST_F(PasteboardXcbTest, OurContentIsServedToOthersUnderEveryTargetOfItsTypes) {
  const Bytes text = bytesOf("caf\xc3\xa9");
  const Bytes page = bytesOf("<p>caf\xc3\xa9</p>");
  const auto before = pasteboard_->changeCount();
  ASSERT_TRUE(pasteboard_->write({{{std::string(type::kHtml), page}, {std::string(type::kPlainText), text}},
                                  // A second item's text cannot be offered by one owner.
                                  {{std::string(type::kPlainText), bytesOf("lost")}}}));
  EXPECT_EQ(pasteboard_->changeCount(), before + 1);
  EXPECT_EQ(pasteWithXclip("UTF8_STRING"), text);
  EXPECT_EQ(pasteWithXclip("text/plain;charset=utf-8"), text);
  EXPECT_EQ(pasteWithXclip("text/html"), page);
  const auto targets = pasteWithXclip("TARGETS");
  ASSERT_TRUE(targets);
  const std::string listed(targets->begin(), targets->end());
  EXPECT_NE(listed.find("text/html"), std::string::npos);
  EXPECT_EQ(listed.find("text/rtf"), std::string::npos);
  EXPECT_FALSE(pasteWithXclip("text/rtf").has_value());

  // Read back from our own copy: item 0 only, in the order written.
  EXPECT_EQ(pasteboard_->itemCount(), 1u);
  EXPECT_EQ(pasteboard_->types(0), (std::vector<std::string>{std::string(type::kHtml), std::string(type::kPlainText)}));
  EXPECT_EQ(pasteboard_->data(0, type::kPlainText, 4).status, Status::tooLarge);
  // Serving others and reading back moved nothing.
  EXPECT_EQ(pasteboard_->changeCount(), before + 1);
}

// What we publish for files is what the desktop's file managers paste
// from: GNOME's and MATE's copied-files forms ("copy", LF between lines and
// none after the last: two of them refuse a final LF) and the uri-list
// (CRLF after each URL), whether or not the items carry the file manager's
// marker, and never as a cut.
TEST_F(PasteboardXcbTest, FileItemsArePublishedInTheFormsEveryFileManagerPastesFrom) {
  auto fileItem = [](std::string_view url) {
    return Pasteboard::Item{{std::string(type::kFileUrl), bytesOf(url)}};
  };
  auto marked = fileItem("file:///home/u/a.txt");
  marked.push_back({std::string(type::kFileManagerNode), bytesOf("cut\nfile:///home/u/a.txt")});
  for (const auto& first : {fileItem("file:///home/u/a.txt"), marked}) {
    SCOPED_TRACE(first.size());
    ASSERT_TRUE(pasteboard_->write({first, fileItem("file:///home/u/b%20c%C3%A9.png")}));
    const auto targets = pasteWithXclip("TARGETS");
    ASSERT_TRUE(targets);
    const std::string listed(targets->begin(), targets->end());
    EXPECT_EQ(listed, "TARGETS\nTIMESTAMP\ntext/uri-list\nx-special/gnome-copied-files\nx-special/mate-copied-files\n");
    EXPECT_EQ(pasteWithXclip("text/uri-list"), bytesOf("file:///home/u/a.txt\r\nfile:///home/u/b%20c%C3%A9.png\r\n"));
    for (auto target : {"x-special/gnome-copied-files", "x-special/mate-copied-files"}) {
      EXPECT_EQ(pasteWithXclip(target), bytesOf("copy\nfile:///home/u/a.txt\nfile:///home/u/b%20c%C3%A9.png"))
          << target;
    }
    ASSERT_EQ(pasteboard_->itemCount(), 2u);
    EXPECT_EQ(pasteboard_->types(1), std::vector<std::string>{std::string(type::kFileUrl)});
    EXPECT_EQ(pasteboard_->data(1, type::kFileUrl, 100).data, bytesOf("file:///home/u/b%20c%C3%A9.png"));
  }
}

TEST_F(PasteboardXcbTest, AFileManagersCopyReadsAsFileItemsWithItsMarker) {
  const std::string url(type::kFileUrl), node(type::kFileManagerNode), cut(type::kFilesCut);
  struct Case {
    std::string target;
    std::string data;
    std::vector<std::vector<std::string>> types;
  };
  const Case cases[] = {
      // The copied-files form alone (as some file managers offer it): cut or copy.
      {"x-special/gnome-copied-files", "cut\nfile:///home/u/a.txt\nfile:///home/u/b%20c", {{node, url, cut}, {url}}},
      {"x-special/gnome-copied-files", "copy\nfile:///home/u/a.txt\nfile:///home/u/b%20c", {{node, url}, {url}}},
      {"x-special/mate-copied-files", "copy\nfile:///home/u/a.txt\nfile:///home/u/b%20c", {{node, url}, {url}}},
      {"text/uri-list", "file:///home/u/a.txt\r\nfile:///home/u/b%20c\r\n", {{url}, {url}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    copyWithXclip(c.target, bytesOf(c.data));
    ASSERT_EQ(pasteboard_->itemCount(), 2u);
    EXPECT_EQ(pasteboard_->types(0), c.types[0]);
    EXPECT_EQ(pasteboard_->types(1), c.types[1]);
    EXPECT_EQ(pasteboard_->data(0, type::kFileUrl, 1024).data, bytesOf("file:///home/u/a.txt"));
    EXPECT_EQ(pasteboard_->data(1, type::kFileUrl, 1024).data, bytesOf("file:///home/u/b%20c"));
    if (c.target != "text/uri-list") {
      EXPECT_EQ(pasteboard_->data(0, type::kFileManagerNode, 1024).data, bytesOf(c.data));
    }
  }
  // A marker that is neither copy nor cut names no files.
  copyWithXclip("x-special/gnome-copied-files", bytesOf("link\nfile:///home/u/a.txt"));
  EXPECT_EQ(pasteboard_->itemCount(), 0u);
}

// The targets and bytes each of seven file managers offered after its own
// Ctrl+C (testdata/README.md), served by another owner, read as one item
// per copied file with every name whole, and a cut as a cut.
TEST_F(PasteboardXcbTest, EveryFileManagersCopyReadsAsItsFiles) {
  const auto fixture = [](const std::string& name) {
    return readFile(std::filesystem::path(QUANDREL_CLIPBOARD_TESTDATA) / name);
  };
  const std::string root = "file:///tmp/fmlab/src/";
  const std::vector<std::pair<std::string, std::set<std::string>>> cases = {
      {"one", {root + "one/one%20file.txt"}},
      {"two", {root + "two/caf%C3%A9.txt", root + "two/%E6%97%A5%E6%9C%AC.txt"}},
      {"odd", {root + "odd/100%25.txt", root + "odd/%23hash.txt", root + "odd/new%0Aline.txt"}},
      {"cut", {root + "cut/cut%20me.txt"}},
  };
  const std::map<std::string, std::string> stored = {{"text/uri-list", "uri-list"},
                                                     {"x-special/gnome-copied-files", "gnome-copied-files"},
                                                     {"x-special/mate-copied-files", "mate-copied-files"},
                                                     {"application/x-kde-cutselection", "kde-cutselection"}};
  for (const std::string fm : {"pcmanfm", "pcmanfm-qt", "thunar", "caja", "nemo", "nautilus", "dolphin"}) {
    for (const auto& [name, urls] : cases) {
      const std::string prefix = fm + "-" + name + "-";
      SCOPED_TRACE(prefix);
      std::vector<std::pair<std::string, Bytes>> offered;
      const Bytes listed = fixture(prefix + "targets.txt");
      std::istringstream lines(std::string(listed.begin(), listed.end()));
      for (std::string target; std::getline(lines, target);) {
        if (target == "TARGETS" || target == "MULTIPLE" || target == "TIMESTAMP" || target == "SAVE_TARGETS") continue;
        const auto file = stored.find(target);
        offered.emplace_back(target, file == stored.end() ? bytesOf("text") : fixture(prefix + file->second + ".bin"));
      }
      const auto before = pasteboard_->changeCount();
      TestOwner owner(displayName(), offered);
      ASSERT_TRUE(waitUntil([&] { return pasteboard_->changeCount() > before; }));
      const std::size_t count = pasteboard_->itemCount();
      std::set<std::string> read;
      for (std::size_t item = 0; item < count; ++item) {
        const auto url = pasteboard_->data(item, type::kFileUrl, 1024);
        ASSERT_EQ(url.status, Status::present) << item;
        read.emplace(url.data.begin(), url.data.end());
      }
      EXPECT_EQ(count, urls.size());
      EXPECT_EQ(read, urls);
      const auto types = pasteboard_->types(0);
      EXPECT_EQ(std::ranges::find(types, type::kFilesCut) != types.end(), name == "cut");
    }
  }
}

// We never publish a cut: pasting our files in a file manager copies them,
// and nothing is deleted on a peer's behalf.
TEST_F(PasteboardXcbTest, AMarkerOfACutIsPublishedAsACopy) {
  auto item = Pasteboard::Item{{std::string(type::kFileUrl), bytesOf("file:///srv/x%23y")},
                               {std::string(type::kFileManagerNode), bytesOf("cut\nfile:///srv/x%23y")},
                               {std::string(type::kFilesCut), {}}};
  ASSERT_TRUE(pasteboard_->write({item}));
  EXPECT_EQ(pasteWithXclip("x-special/gnome-copied-files"), bytesOf("copy\nfile:///srv/x%23y"));
  EXPECT_FALSE(pasteWithXclip("application/x-kde-cutselection").has_value());
  EXPECT_EQ(pasteboard_->types(0),
            (std::vector<std::string>{std::string(type::kFileUrl), std::string(type::kFileManagerNode)}));
}

TEST_F(PasteboardXcbTest, LargePayloadsTravelInChunksBothWays) {
  // Above what one request carries (and above xclip's own chunk size), so
  // both sides must use INCR.
  const Bytes image = randomBytes(6 * 1024 * 1024 + 123);
  ASSERT_TRUE(pasteboard_->write({{{std::string(type::kPng), image}}}));
  EXPECT_EQ(pasteWithXclip("image/png"), image);

  const Bytes other = randomBytes(5 * 1024 * 1024 + 7);
  copyWithXclip("image/tiff", other);
  EXPECT_EQ(pasteboard_->data(0, type::kTiff, 8 << 20), (Pasteboard::Read{Status::present, other}));
  EXPECT_EQ(pasteboard_->data(0, type::kTiff, 1 << 20).status, Status::tooLarge);

  // Just above 256 KiB: our side alone chunks it.
  const Bytes text(300 * 1024, 'x');
  ASSERT_TRUE(pasteboard_->write({{{std::string(type::kPlainText), text}}}));
  EXPECT_EQ(pasteWithXclip("UTF8_STRING"), text);
}

TEST_F(PasteboardXcbTest, ARequestorThatStallsAChunkedTransferHoldsUpNoOne) {
  const Bytes image = randomBytes(1024 * 1024);
  ASSERT_TRUE(pasteboard_->write({{{std::string(type::kPng), image}}}));
  // Asks for the image, takes the INCR announcement and never deletes it.
  XClient stalled(displayName());
  const xcb_window_t window = xcb_generate_id(stalled.get());
  xcb_create_window(stalled.get(), XCB_COPY_FROM_PARENT, window, stalled.root(), 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_convert_selection(stalled.get(), window, stalled.atom("CLIPBOARD"), stalled.atom("image/png"),
                        stalled.atom("STALLED"), XCB_CURRENT_TIME);
  stalled.sync();
  EXPECT_EQ(pasteWithXclip("image/png"), image);
  EXPECT_EQ(pasteWithXclip("image/png"), image);
}

TEST_F(PasteboardXcbTest, AnOwnerThatNeverAnswersReadsAsEmptyAfterThePatience) {
  const auto before = pasteboard_->changeCount();
  TestOwner silent(displayName(), {{"UTF8_STRING", bytesOf("never")}}, true);
  ASSERT_TRUE(waitUntil([&] { return pasteboard_->changeCount() > before; }));
  EXPECT_EQ(pasteboard_->itemCount(), 0u);
  EXPECT_EQ(pasteboard_->data(0, type::kPlainText, 100).status, Status::absent);
  // The pasteboard stays usable.
  ASSERT_TRUE(pasteboard_->write({{{std::string(type::kPlainText), bytesOf("mine")}}}));
  EXPECT_EQ(pasteWithXclip("UTF8_STRING"), bytesOf("mine"));
}

TEST_F(PasteboardXcbTest, AClipboardManagerKeepingOurContentIsNoNewCopy) {
  const Bytes text = bytesOf("published");
  ASSERT_TRUE(pasteboard_->write({{{std::string(type::kPlainText), text}}}));
  const auto published = pasteboard_->changeCount();
  {
    TestOwner manager(displayName(), {{"UTF8_STRING", text}, {"text/plain;charset=utf-8", text}});
    ASSERT_TRUE(waitUntil([&] { return manager.served() >= 2; }));
    pasteboard_->waitForOwnerCheck();
    EXPECT_EQ(pasteboard_->changeCount(), published);
    EXPECT_EQ(pasteboard_->data(0, type::kPlainText, 100).data, text);
  }
  // The manager going away empties the clipboard: a change.
  ASSERT_TRUE(waitUntil([&] { return pasteboard_->changeCount() > published; }));

  ASSERT_TRUE(pasteboard_->write({{{std::string(type::kPlainText), text}}}));
  const auto again = pasteboard_->changeCount();
  TestOwner changed(displayName(), {{"UTF8_STRING", bytesOf("edited")}, {"text/plain;charset=utf-8", text}});
  ASSERT_TRUE(waitUntil([&] { return pasteboard_->changeCount() > again; }));
  EXPECT_EQ(pasteboard_->data(0, type::kPlainText, 100).data, bytesOf("edited"));
}

TEST_F(PasteboardXcbTest, ALargerCopyRightAfterOursIsANewCopyThatReadsWhole) {
  // Within the time a clipboard manager takes over, xclip (which answers
  // one request at a time, and chunks this) owns a copy of other targets.
  ASSERT_TRUE(pasteboard_->write({{{std::string(type::kPlainText), bytesOf("ours")}}}));
  const Bytes larger(2 * 1024 * 1024 + 5, 'y');
  copyWithXclip("UTF8_STRING", larger);
  pasteboard_->waitForOwnerCheck();
  EXPECT_EQ(pasteboard_->data(0, type::kPlainText, 4 << 20), (Pasteboard::Read{Status::present, larger}));
  EXPECT_EQ(pasteWithXclip("UTF8_STRING"), larger);
}

TEST_F(PasteboardXcbTest, ForeignCopiesMoveTheChangeCountAndReadsFollowThem) {
  copyWithXclip("UTF8_STRING", bytesOf("one"));
  const auto first = pasteboard_->changeCount();
  EXPECT_EQ(pasteboard_->data(0, type::kPlainText, 100).data, bytesOf("one"));
  copyWithXclip("UTF8_STRING", bytesOf("two"));
  EXPECT_GT(pasteboard_->changeCount(), first);
  EXPECT_EQ(pasteboard_->data(0, type::kPlainText, 100).data, bytesOf("two"));
}

// Every move of the change count is reported to a change watch, on the
// watch's queue and after the count has moved: another program's copy (as
// XFixes tells of its new owner) and our own write. An ended watch hears
// nothing more.
TEST_F(PasteboardXcbTest, TheChangeWatchReportsAnotherProgramsCopyAndOurWrites) {
  SerialQueue queue("pasteboard-watch");
  std::mutex mutex;
  std::vector<std::int64_t> reported;  // the count read in each report
  const auto reportedAtLeast = [&](std::int64_t count) {
    std::lock_guard lock(mutex);
    return !reported.empty() && reported.back() >= count;
  };
  auto watch = pasteboard_->watchChanges(queue, [&] {
    EXPECT_TRUE(queue.isCurrent());
    const auto count = pasteboard_->changeCount();
    std::lock_guard lock(mutex);
    reported.push_back(count);
  });
  ASSERT_TRUE(watch.has_value()) << watch.error().reason;

  copyWithXclip("UTF8_STRING", bytesOf("copied elsewhere"));
  const auto copied = pasteboard_->changeCount();
  ASSERT_TRUE(waitUntil([&] { return reportedAtLeast(copied); }));
  EXPECT_EQ(pasteboard_->data(0, type::kPlainText, 100).data, bytesOf("copied elsewhere"));

  ASSERT_TRUE(pasteboard_->write({{{std::string(type::kPlainText), bytesOf("ours")}}}));
  ASSERT_TRUE(waitUntil([&] { return reportedAtLeast(copied + 1); }));

  watch->reset();
  queue.sync([] {});
  std::size_t before = 0;
  {
    std::lock_guard lock(mutex);
    before = reported.size();
  }
  copyWithXclip("UTF8_STRING", bytesOf("unheard"));
  queue.sync([] {});
  std::lock_guard lock(mutex);
  EXPECT_EQ(reported.size(), before);
}

TEST_F(PasteboardXcbTest, TheDisplayGoingAwayAndComingBackIsAChangeAndWritesWorkAgain) {
  ASSERT_TRUE(pasteboard_->write({{{std::string(type::kPlainText), bytesOf("before")}}}));
  const auto written = pasteboard_->changeCount();
  display().end();
  ASSERT_TRUE(waitUntil([&] { return pasteboard_->changeCount() > written; }));
  EXPECT_EQ(pasteboard_->itemCount(), 0u);
  EXPECT_FALSE(pasteboard_->write({{{std::string(type::kPlainText), bytesOf("lost")}}}));

  ASSERT_TRUE(display().restart());
  ASSERT_TRUE(waitUntil([&] { return pasteboard_->write({{{std::string(type::kPlainText), bytesOf("after")}}}).has_value(); }));
  EXPECT_EQ(pasteWithXclip("UTF8_STRING"), bytesOf("after"));
}

}  // namespace
}  // namespace quandrel::platform
