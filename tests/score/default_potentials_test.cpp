// The shipped defaults are what their build script gives today: a changed parameter in the
// builder or the script (a C-beta range of 14 instead of 15 A) shows as a byte difference.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/potential_fixture.h"
#include "tests/support/process_run.h"

namespace pairpot::testing {
namespace {

TEST(DefaultPotentials, RebuiltCbCaAndContactEqualTheShippedFilesByteForByte) {
  TempDir dir;
  const std::string source = PAIRPOT_SOURCE_DIR;
  const ProcessRun run =
      Spawn(dir, "/usr/bin/env",
            {"PAIRPOT_DEFAULTS_DIR=" + dir.Path(),
             "PAIRPOT_DEFAULTS_ONLY=cb.pot ca.pot contact.term", "bash",
             source + "/scripts/build-default-potentials.sh", PAIRPOT_CLI});
  ASSERT_EQ(0, run.status) << run.err;
  for (const std::string name : {"cb.pot", "ca.pot", "contact.term"}) {
    SCOPED_TRACE(name);
    const std::string rebuilt = ReadFileBytes(dir.File(name));
    ASSERT_FALSE(rebuilt.empty());
    EXPECT_TRUE(rebuilt == ReadFileBytes(source + "/potentials/" + name))
        << "potentials/" << name << " differs from what scripts/build-default-potentials.sh "
        << "builds; rebuild the defaults or find the change";
  }
}

}  // namespace
}  // namespace pairpot::testing
