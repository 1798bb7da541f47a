// SPDX-License-Identifier: MIT
// The module record as the host sees it.
#include <cstring>

#include "plugin/host.h"

namespace {

TEST(ModuleRecord, HoldsTheFixedWordsAndEntries) {
    const ModuleRecord& m = module();
    EXPECT_EQ(m.version, 100u);
    EXPECT_EQ(m.word1, 0u);
    EXPECT_EQ(m.word5, 0u);
    EXPECT_EQ(m.word6, 0u);
    EXPECT_EQ(m.word7, 0u);
    EXPECT_EQ(m.word9, 0u);
    EXPECT_STREQ(m.moduleName, "VELMO.DLL");
    // Fatal on null, because the next checks index the list, which holds one suffix and then a
    // null pointer as its end mark.
    ASSERT_NE(m.extensions, nullptr);
    EXPECT_STREQ(m.extensions[0], ".qem");
    EXPECT_EQ(m.extensions[1], nullptr);
    ASSERT_NE(m.creditText, nullptr);
    EXPECT_NE(std::strstr(m.creditText, "Velmo"), nullptr);
    // strpbrk returns null when neither character occurs, so the credit has to be a single line.
    EXPECT_EQ(std::strpbrk(m.creditText, "\r\n"), nullptr);
    EXPECT_NE(m.open, nullptr);
    EXPECT_NE(m.close, nullptr);
    EXPECT_NE(m.render, nullptr);
    EXPECT_NE(m.setPosition, nullptr);
}

TEST(ModuleRecord, SameRecordOnEveryCall) {
    VelmoGetModuleEntry entry = loadModuleEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(), entry());
    // module() keeps the pointer from its first call, so the entry must go on returning that same
    // address.
    EXPECT_EQ(entry(), &module());
}

}  // namespace
