// The adapter password: the scrambling, the per-adapter check with its
// prompt, and Set Password with its dialog's filter.
#include <fstream>
#include <random>
#include <sstream>

#include "adapter_fixture.h"
#include "adapter_password_tables.h"

namespace wf::netui::testing {
namespace {

// Adapters verified by an earlier case would pass without a prompt.
class AdapterPasswordTest : public AdapterFixture {
 protected:
  // The base setup runs first and the verified list is cleared after it, so each case's prompt
  // counts start from zero.
  void SetUp() override {
    AdapterFixture::SetUp();
    forgetVerifiedAdapters();
  }
};

// Checks the shape of the two scrambling tables: every offset fits in four bits (0 to 15), and
// within each permutation row every entry lies in 1..8 and appears at most once.
TEST(AdapterPasswordTables, OffsetsAreNibblesAndEachRowAPermutation) {
  for (const auto& row : kPasswordOffsets)
    for (uint8_t v : row) EXPECT_LE(v, 15);
  for (const auto& row : kPasswordPermutations) {
    bool seen[9] = {};
    for (uint8_t p : row) {
      // The assert ends the test before seen[p] could be indexed outside its nine slots; slot 0
      // stays unused.
      ASSERT_TRUE(p >= 1 && p <= 8);
      EXPECT_FALSE(seen[p]);
      seen[p] = true;
    }
  }
}

// Round-trips each text under 64 keys. Letters come back upper-cased ("abc9" gives "ABC9"), and
// text past eight characters is dropped ("ABCDEFGHIJ" gives "ABCDEFGH").
TEST(AdapterPasswordScrambling, EncodeThenDecodeGivesTheUpperCasedTextUnderEveryKey) {
  const struct {
    const char* text;
    const char* decoded;
  } cases[] = {{"PBPASS", "PBPASS"},
               {"abc9", "ABC9"},
               {"ABCDEFGH", "ABCDEFGH"},
               {"ABCDEFGHIJ", "ABCDEFGH"},
               {"Z", "Z"}};
  // A fixed seed gives the same 64 keys on every run, so the key pair printed on failure can be
  // reproduced.
  std::mt19937 random(52);
  for (int key = 0; key < 64; ++key) {
    // Only bytes 4 and 5 of the address vary between keys, and the failure message prints just
    // those.
    UniversalAddress uaa{0, 0, 0xC0, 0x4A, static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
    for (const auto& c : cases) {
      const ScrambledPassword s = EncodeAdapterPassword(c.text, uaa);
      // A non-empty text must not scramble to zeros in its first three bytes. All zeros is what
      // the empty password encodes to, as checked below.
      EXPECT_NE(s[0] | s[1] | s[2], 0);
      EXPECT_EQ(DecodeAdapterPassword(s, uaa), c.decoded)
          << c.text << " key " << int(uaa[4]) << "," << int(uaa[5]);
    }
  }
  const UniversalAddress uaa{0, 0, 0xC0, 0x4A, 0x10, 0x01};
  // Empty text and the all-zero block map onto each other in both directions.
  EXPECT_EQ(EncodeAdapterPassword("", uaa), ScrambledPassword{});
  EXPECT_EQ(DecodeAdapterPassword(ScrambledPassword{}, uaa), "");
  // The key matters: another adapter's bytes 4 and 5 give other bytes.
  EXPECT_NE(EncodeAdapterPassword("PBPASS", uaa),
            EncodeAdapterPassword("PBPASS", {0, 0, 0xC0, 0x4A, 0x10, 0xAB}));
}

// Feeds 20000 random blocks and keys to the decoder. Whatever the bytes, the result has at most
// eight characters and no NUL, and a block with a zero first byte decodes to the empty string.
TEST(AdapterPasswordScrambling, DecodingAnyBytesGivesAtMostEightCharacters) {
  std::mt19937 random(131);
  for (int i = 0; i < 20000; ++i) {
    ScrambledPassword in;
    for (auto& b : in) b = static_cast<uint8_t>(random());
    UniversalAddress uaa;
    for (auto& b : uaa) b = static_cast<uint8_t>(random());
    const std::string out = DecodeAdapterPassword(in, uaa);
    ASSERT_LE(out.size(), 8u);
    ASSERT_EQ(out.find('\0'), std::string::npos);
    // A zero first byte is read as no password, whatever the other seven bytes hold.
    if (in[0] == 0) {
      ASSERT_TRUE(out.empty());
    }
  }
}

// Prompt counts rise 2, 3, 4 across the phases because dialogs_.runs is never reset within the
// test.
TEST_F(AdapterPasswordTest, CheckAsksUntilRightOncePerAdapterAndAfterEveryNewPage) {
  const auto pb = parallelXle();
  auto other = pb;
  other.UniversalAddress[5] = 0x02;

  // No password: no prompt.
  fakebce::pushGetNetInfo(kPrinter, kIpx, 131, netAnswer(0, std::string(8, '\0')));
  EXPECT_TRUE(CheckAdapterPassword(kPrinter, kIpx, uaaOf(pb), nullptr));
  EXPECT_EQ(dialogs_.runs(2163), 0);

  // Wrong, then right: 2162 once. (Each phase scripts afresh: the last answer repeats.)
  fakebce::reset();
  answerPassword("PBPASS", pb);
  // Each opening of prompt 2163 takes the next text. The wrong one brings up 2162 and the prompt
  // opens again; the right one ends the loop.
  PasswordPrompts typed({"WRONG", "PBPASS"});
  dialogs_.on(2163, typed.action());
  EXPECT_TRUE(CheckAdapterPassword(kPrinter, kIpx, uaaOf(pb), nullptr));
  EXPECT_EQ(dialogs_.runs(2163), 2);
  EXPECT_EQ(dialogs_.runs(2162), 1);
  // The check loads its own binding and must release it before returning.
  EXPECT_EQ(broker().module, nullptr) << "its own binding freed";

  // The same adapter passes at once; another adapter still asks.
  const auto readsBefore = fakebce::callsOf("BceGetNetInfo").size();
  // The adapter verified just above passes without reading item 131 again, so the read count stays
  // where it was.
  EXPECT_TRUE(CheckAdapterPassword(kPrinter, kIpx, uaaOf(pb), nullptr));
  EXPECT_EQ(fakebce::callsOf("BceGetNetInfo").size(), readsBefore);
  fakebce::reset();
  // The other adapter differs from pb only in address byte 5, and that is enough for it to be
  // asked separately.
  answerPassword("OTHER", other);
  // An empty text cancels the prompt, and the check then returns false.
  PasswordPrompts cancel({""});
  dialogs_.on(2163, cancel.action());
  EXPECT_FALSE(CheckAdapterPassword(kPrinter, kIpx, uaaOf(other), nullptr));
  EXPECT_EQ(dialogs_.runs(2163), 3);

  // A new page forgets what was verified.
  {
    // Clearing the verified set as a new page does means pb must be asked again.
    forgetVerifiedAdapters();
    fakebce::reset();
    answerPassword("PBPASS", pb);
    // No new prompt script is installed here. The cancel script is still registered for 2163, so
    // it answers, the check fails and the count goes from 3 to 4.
    EXPECT_FALSE(CheckAdapterPassword(kPrinter, kIpx, uaaOf(pb), nullptr));
    EXPECT_EQ(dialogs_.runs(2163), 4);
  }
}

TEST_F(AdapterPasswordTest, AShortOrFailedReadFailsWithoutAPrompt) {
  const auto pb = parallelXle();
  // Three bytes is shorter than the eight a scrambled password needs, so the check fails without
  // prompting.
  fakebce::pushGetNetInfo(kPrinter, kIpx, 131, netAnswer(0, "\x11\x22\x33"));
  EXPECT_FALSE(CheckAdapterPassword(kPrinter, kIpx, uaaOf(pb), nullptr));
  // Both error dialogs are set to Cancel, so the failed read below ends the check instead of
  // retrying.
  dialogs_.on(2177, press(IDCANCEL));
  dialogs_.on(2180, press(IDCANCEL));
  fakebce::pushGetNetInfo(kPrinter, kIpx, 131, netAnswer(-5));
  EXPECT_FALSE(CheckAdapterPassword(kPrinter, kIpx, uaaOf(pb), nullptr));
  EXPECT_EQ(dialogs_.runs(2163), 0);
}

TEST_F(AdapterPasswordTest, ANestedCheckLeavesTheCallersBindingUsable) {
  const auto pb = parallelXle();
  // Loading first gives the caller a binding. The nested check must reuse that binding and leave
  // it loaded.
  ASSERT_TRUE(LoadBceFunctions());
  const auto module = broker().module;
  answerPassword("PBPASS", pb);
  PasswordPrompts typed({"PBPASS"});
  dialogs_.on(2163, typed.action());
  EXPECT_TRUE(CheckAdapterPassword(kPrinter, kIpx, uaaOf(pb), nullptr));
  // The module pointer is unchanged, so the check neither freed nor replaced the caller's binding.
  EXPECT_EQ(broker().module, module);
  fakebce::pushSetNetInfo(kPrinter, kIpx, 136, netAnswer(0));
  // A set through the caller's binding still goes out after the check and records item 136.
  EXPECT_TRUE(BceSetNetInfoRetry(kPrinter, kIpx, 136, nullptr, 0, nullptr));
  EXPECT_EQ(itemsSet(), std::vector<uint32_t>{136});
}

// One run of Set Password: what it types (through the keyboard) and the button.
struct SetPwdRun {
  // Texts typed into the old (1040), new (1041) and verify (1042) edits; `button` is the command
  // id sent after typing.
  const char* oldText;
  const char* newText;
  const char* verifyText;
  int button;
};

// Scripts repeated openings of Set Password dialog 2141, one run per opening. The enabled states
// seen at each opening are recorded for the test to read afterwards.
class SetPwdRuns {
 public:
  explicit SetPwdRuns(std::vector<SetPwdRun> runs) : runs_(std::move(runs)) {}
  wf::fw::DialogAction action() {
    return [this](CDialog& box) {
      // next_ counts openings, and the min clamps it so that any opening past the scripted runs
      // replays the last run.
      const SetPwdRun& run = runs_[std::min(next_++, runs_.size() - 1)];
      // Both states are read before anything is typed, as the dialog presents them on opening.
      oldEnabled.push_back(box.GetDlgItem(1040)->IsWindowEnabled());
      okEnabledAtOpen.push_back(box.GetDlgItem(IDOK)->IsWindowEnabled());
      const std::pair<int, const char*> edits[] = {
          {1040, run.oldText}, {1041, run.newText}, {1042, run.verifyText}};
      for (const auto& [id, text] : edits) {
        auto* edit = static_cast<CEdit*>(box.GetDlgItem(id));
        // A disabled edit is skipped rather than typed into; the old-password edit is disabled
        // when no password is set.
        if (!edit->IsWindowEnabled()) continue;
        // The edit is cleared and then typed into key by key, so the text passes through the
        // edit's keystroke filter.
        box.SetDlgItemText(id, "");
        edit->TypeText(text);
      }
      box.SendMessage(WM_COMMAND, MAKELONG(run.button, BN_CLICKED), 0);
    };
  }
  // One entry per opening, in opening order.
  std::vector<bool> oldEnabled, okEnabledAtOpen;

 private:
  std::vector<SetPwdRun> runs_;
  std::size_t next_ = 0;
};

// A wrong old password shows 2151 and reopens the dialog. A new/verify mismatch shows 2152 and
// reopens it. The third run passes because typed letters are upper-cased: "pbpass" matches PBPASS,
// and "newpw1" becomes NEWPW1, equal to the verify text.
TEST_F(AdapterPasswordTest, SetPasswordAsksAgainAfterAWrongOldOrAMismatchThenSetsTheEncoding) {
  const auto pb = parallelXle();
  answerPassword("PBPASS", pb);
  // Only one set answer is queued, matching the single write the test expects.
  fakebce::pushSetNetInfo(kPrinter, kIpx, 131, netAnswer(0));
  SetPwdRuns runs({{"nope", "NEWPW1", "NEWPW1", IDOK},
                   {"pbpass", "NEWPW1", "NEWPW2", IDOK},
                   {"pbpass", "newpw1", "NEWPW1", IDOK}});
  dialogs_.on(2141, runs.action());
  SetAdapterPassword(kPrinter, kIpx, uaaOf(pb), nullptr);
  EXPECT_EQ(dialogs_.runs(2141), 3);
  EXPECT_EQ(dialogs_.runs(2151), 1);
  EXPECT_EQ(dialogs_.runs(2152), 1);
  EXPECT_EQ(runs.oldEnabled, (std::vector<bool>{true, true, true}));
  // OK starts disabled at every opening, before anything is typed.
  EXPECT_EQ(runs.okEnabledAtOpen, (std::vector<bool>{false, false, false}));
  const auto sets = fakebce::callsOf("BceSetNetInfo");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].code, 131u);
  ScrambledPassword sent;
  ASSERT_EQ(sets[0].request.size(), 8u);
  // The eight bytes sent are decoded with the same address key to show that NEWPW1 was the text
  // written.
  std::memcpy(sent.data(), sets[0].request.data(), 8);
  EXPECT_EQ(DecodeAdapterPassword(sent, uaaOf(pb)), "NEWPW1");
  EXPECT_EQ(broker().module, nullptr);
}

TEST_F(AdapterPasswordTest, WithoutAPasswordTheOldEditIsDisabledAndCancelSendsNothing) {
  const auto pb = parallelXle();
  // Eight NULs mean no password is set, so the old-password edit opens disabled.
  fakebce::pushGetNetInfo(kPrinter, kIpx, 131, netAnswer(0, std::string(8, '\0')));
  SetPwdRuns runs({{"", "ONE", "TWO", IDCANCEL}});
  dialogs_.on(2141, runs.action());
  SetAdapterPassword(kPrinter, kIpx, uaaOf(pb), nullptr);
  EXPECT_EQ(runs.oldEnabled, std::vector<bool>{false});
  // Cancel writes nothing, even though new and verify were typed.
  EXPECT_TRUE(itemsSet().empty());
}

TEST_F(AdapterPasswordTest, TheNewAndVerifyEditsTakeOnlyDigitsAndLettersAndBeepOtherwise) {
  std::vector<std::string> shown;
  std::vector<std::string> pasted;
  bool okAfterTyping = false;
  dialogs_.on(2141, [&](CDialog& box) {
    auto* edit = static_cast<CEdit*>(box.GetDlgItem(1041));
    // A typed lower-case letter appears upper-cased ("a" shows as "A"), and this enables OK.
    edit->TypeText("a");
    shown.push_back(textOf(box, 1041).str());
    okAfterTyping = box.GetDlgItem(IDOK)->IsWindowEnabled();
    // The '-' is refused and the text stays "A"; this is the first beep.
    edit->TypeText("-");
    shown.push_back(textOf(box, 1041).str());
    // A pasted text with any refused character is dropped whole, leaving "" and causing the second
    // beep; "ABC" is then kept as it is.
    box.SetDlgItemText(1042, "AB C");  // a paste
    pasted.push_back(textOf(box, 1042).str());
    box.SetDlgItemText(1042, "ABC");
    pasted.push_back(textOf(box, 1042).str());
    box.SendMessage(WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), 0);
  });
  AdSetPwd dialog;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(shown, (std::vector<std::string>{"A", "A"}));
  EXPECT_EQ(pasted, (std::vector<std::string>{"", "ABC"}));
  EXPECT_TRUE(okAfterTyping);
  const auto sounds = shell_.sound.calls();
  // There are exactly two beeps, one for the refused key and one for the refused paste, each at
  // 1000 Hz for 1000 ms.
  ASSERT_EQ(sounds.size(), 2u);
  for (const auto& s : sounds) {
    EXPECT_EQ(s.frequency, 1000u);
    EXPECT_EQ(s.durationMs, 1000u);
  }
}

}  // namespace
}  // namespace wf::netui::testing

namespace wf::netui::testing {
namespace {

// The simulated adapter PB of the adapter pages' world holds "PBPASS".
TEST(AdapterPasswordScrambling, TheAdapterPagesWorldHoldsPbpassForPb) {
  // Keeps the last line that starts with the 14-character PB prefix and cuts the prefix off,
  // leaving the hex bytes.
  std::ifstream file(std::string(WF_SIM_SCENARIO_DIR) + "/netui-adapters.scenario");
  ASSERT_TRUE(file);
  std::string line, bytes;
  while (std::getline(file, line))
    if (line.rfind("PB.var 6.13 = ", 0) == 0) bytes = line.substr(14);
  ScrambledPassword scrambled{};
  std::istringstream hex(bytes);
  // Exactly eight hex numbers must parse; a short line fails the assert and prints what was found.
  for (auto& b : scrambled) {
    unsigned value = 0;
    ASSERT_TRUE(hex >> std::hex >> value) << bytes;
    b = static_cast<uint8_t>(value);
  }
  // Uses the same address as the empty-password checks in the round-trip test, key bytes 0x10 and
  // 0x01.
  EXPECT_EQ(DecodeAdapterPassword(scrambled, {0x00, 0x00, 0xC0, 0x4A, 0x10, 0x01}), "PBPASS");
}

}  // namespace
}  // namespace wf::netui::testing
