#include "ui/pairing_approval_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "unit/ui/recording_pairing_decisions.h"

namespace tovrane {
namespace {

using Decision = test::PairingDecision;
using RecordingDecisions = test::RecordingPairingDecisions;
using test::pairingPrompt;

// Digits of other scripts are dropped, not converted: Arabic-Indic one and two before an ASCII 3
// leave just "3". Separators vanish before the limit counts, so "12-34-56" keeps all six digits,
// while "1234567" loses its last.
TEST(FilterPairingCodeTest, KeepsAtMostSixAsciiDigits) {
  const struct {
    const char* typed;
    const char* kept;
  } cases[] = {
      {"123 456", "123456"},
      {"12-34-56", "123456"},
      {"1234567", "123456"},
      {"12a4", "124"},
      {"\uFF11\uFF12\uFF13", ""},    // full-width digits
      {"\u0661\u0662\u06613", "3"},  // Arabic-Indic digits
      {"\u0967"
       "45",
       "45"},  // Devanagari one
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(filterPairingCode(c.typed), c.kept) << c.typed;
}

// Two flags of the prompt choose the stage: who shows the code, and whether the request is
// approved. Unapproved gives awaitingAcceptance or awaitingPhoneCode, approved gives showingCode
// or verifying.
TEST(PairingApprovalModelTest, StageFollowsThePrompt) {
  RecordingDecisions decisions;
  PairingApprovalModel model(decisions);
  using Stage = PairingApprovalModel::Stage;
  EXPECT_EQ(model.stage(), Stage::noPrompt);
  model.setPrompt(pairingPrompt("r1", false));
  EXPECT_EQ(model.stage(), Stage::awaitingAcceptance);
  model.setPrompt(pairingPrompt("r1", false, true, "012345"));
  EXPECT_EQ(model.stage(), Stage::showingCode);
  model.setPrompt(pairingPrompt("r2", true));
  EXPECT_EQ(model.stage(), Stage::awaitingPhoneCode);
  model.setPrompt(pairingPrompt("r2", true, true));
  EXPECT_EQ(model.stage(), Stage::verifying);
  model.setPrompt(std::nullopt);
  EXPECT_EQ(model.stage(), Stage::noPrompt);
}

TEST(PairingApprovalModelTest, ConnectNeedsSixDigitsAndClearsTheField) {
  RecordingDecisions decisions;
  PairingApprovalModel model(decisions);
  model.setPrompt(pairingPrompt("r1", true));
  model.editCode("12345");
  EXPECT_FALSE(model.canConnect());
  // Calling connect with five digits must send nothing, so the model checks for itself and does
  // not rely on a disabled button.
  model.connect();
  EXPECT_TRUE(decisions.decisions.empty());

  model.editCode("123456");
  EXPECT_TRUE(model.canConnect());
  model.connect();
  EXPECT_EQ(decisions.decisions, (std::vector<Decision>{{"r1", true, "123456"}}));
  EXPECT_EQ(model.code(), "");
}

TEST(PairingApprovalModelTest, OnlyANewRequestEmptiesAHalfTypedCode) {
  RecordingDecisions decisions;
  PairingApprovalModel model(decisions);
  model.setPrompt(pairingPrompt("r1", true));
  model.editCode("123");
  model.setPrompt(pairingPrompt("r1", true));  // the same request published again
  EXPECT_EQ(model.code(), "123");
  model.setPrompt(pairingPrompt("r2", true));
  EXPECT_EQ(model.code(), "");
  // A half-typed code must not outlive its request, so removing the prompt clears it just as a new
  // ID does.
  model.editCode("45");
  model.setPrompt(std::nullopt);
  EXPECT_EQ(model.code(), "");
}

// Six digits alone are not enough: the prompt must also say that the phone shows the code.
TEST(PairingApprovalModelTest, CodeEntryIsNotOfferedWhenThisComputerShowsTheCode) {
  RecordingDecisions decisions;
  PairingApprovalModel model(decisions);
  model.setPrompt(pairingPrompt("r1", false));
  model.editCode("123456");
  EXPECT_FALSE(model.canConnect());
}

TEST(PairingApprovalModelTest, AcceptDeclineAndCloseSendTheRequestID) {
  RecordingDecisions decisions;
  PairingApprovalModel model(decisions);
  model.declinePendingPrompt();  // nothing pending: nothing to decline
  model.setPrompt(pairingPrompt("r1", false));
  model.respond(true);
  model.setPrompt(pairingPrompt("r1", false, true, "000042"));
  model.respond(false);  // "Mégse" after approval still declines
  // Responding does not drop the prompt, so r1 is still pending and is declined a second time. The
  // list therefore holds three decisions, and the call made before any prompt left no trace. None
  // carries a code, not even after the prompt with "000042".
  model.declinePendingPrompt();
  EXPECT_EQ(decisions.decisions, (std::vector<Decision>{{"r1", true, std::nullopt},
                                                        {"r1", false, std::nullopt},
                                                        {"r1", false, std::nullopt}}));
}

}  // namespace
}  // namespace tovrane
