// The place search against the test server started as a program in sample mode over
// the build's sample server folder, as tools/run.sh starts it: the keyword and the name
// search of ZEF.so through Relavo.so find the sample places online.
#include <cstdio>

#include "tests/support/ServerProcess.h"
#include "tests/zef/PlaceSearchSupport.h"

namespace {

using namespace placetest;

using tovira_test::ServerProcess;

TEST_F(PlaceSearchTest, ServerProgramAnswersThePlaceSearchInSampleMode) {
  ServerProcess server({"--sample", kSampleServer, "--lifetime-ms", "60000"});
  const int port = server.Port();
  ASSERT_GT(port, 0);
  ASSERT_EQ(ra_.SetServer(u"127.0.0.1", port), 1);
  Attach();
  const Outcome keyword = Keyword(u"카페");
  EXPECT_EQ(keyword.kind, 20);
  EXPECT_GT(keyword.loaded, 0);
  for (const PoiRecord& r : Records(20)) EXPECT_LE(r.distance, static_cast<uint32_t>(kRadius));
  const Outcome name = Name(0, u"압구정");
  EXPECT_EQ(name.kind, 17);
  ASSERT_GT(name.loaded, 0);
  for (const PoiRecord& r : Records(17)) EXPECT_EQ(std::u16string(r.name).rfind(u"압구정", 0), 0u);
}

}  // namespace
