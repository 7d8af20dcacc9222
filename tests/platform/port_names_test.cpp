// The names of identical ports side by side, whether the system gives its
// list at once or one device's name at a time.
#include "platform/port_names.h"

#include <gtest/gtest.h>

namespace {

// Four identical USB devices, identical ones among others, and devices the
// system gives no name.
TEST(PortNames, IdenticalNamesAreNumberedInListOrder) {
  const struct {
    std::vector<std::string> names;
    std::vector<std::string> numbered;
  } cases[] = {
      {{"USB Audio Device", "USB Audio Device", "USB Audio Device", "USB Audio Device"},
       {"USB Audio Device", "USB Audio Device (2)", "USB Audio Device (3)",
        "USB Audio Device (4)"}},
      {{"A", "B", "A", "B", "A"}, {"A", "B", "A (2)", "B (2)", "A (3)"}},
      {{"A", "B"}, {"A", "B"}},
      {{"", "A", "", "A"}, {"", "A", "", "A (2)"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names = c.names;
    NumberIdenticalNames(names);
    EXPECT_EQ(names, c.numbered);
    for (size_t i = 0; i < c.names.size(); ++i) {
      SCOPED_TRACE(i);
      const std::string strName = NumberedDevName(int(i), [&](int nId) {
        EXPECT_LE(size_t(nId), i) << "asked only up to the device named";
        return c.names[size_t(nId)];
      });
      EXPECT_EQ(strName, c.numbered[i]);
    }
  }
  EXPECT_EQ(NumberedDevName(-1, [](int) { return std::string("A"); }), "");
}

} // namespace
