// The fresh names a file takes where its own is taken, as the log's and the
// crash report's loops walk them: in order, spelled in base 36, up to the
// last, and no further than the first one opened or the first refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvek/File.h"

namespace {

struct Walk {
    std::vector<std::string> tried;
    std::string opens, refuses;
};

orvek::FreshNameAnswer Try(const char* name, void* context) {
    auto* walk = static_cast<Walk*>(context);
    walk->tried.push_back(name);
    if (walk->tried.back() == walk->opens) return orvek::FreshNameAnswer::opened;
    if (walk->tried.back() == walk->refuses) return orvek::FreshNameAnswer::give_up;
    return orvek::FreshNameAnswer::try_next;
}

TEST(FreshName, NamesComeInOrderUpToTheOneOpenedOrRefused) {
    struct Case {
        const char *opens, *refuses;
        unsigned n;
        const char* last;
    } cases[] = {
        {"zelkor_1.log", "", 1, "zelkor_1.log"},
        {"zelkor_10.log", "", 36, "zelkor_10.log"},
        {"", "zelkor_2.log", 0, "zelkor_2.log"},
        {"", "", 0, "zelkor_2t.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        Walk walk{{}, c.opens, c.refuses};
        EXPECT_EQ(orvek::open_fresh_name("zelkor", ".log", Try, &walk), c.n);
        ASSERT_FALSE(walk.tried.empty());
        EXPECT_EQ(walk.tried.front(), "zelkor_1.log");
        EXPECT_EQ(walk.tried.back(), c.last);
        EXPECT_EQ(walk.tried.size(), c.n ? c.n : c.refuses[0] ? 2u : orvek::kFreshNames);
    }
    Walk none;
    EXPECT_EQ(orvek::open_fresh_name(std::string(5000, 'a').c_str(), "", Try, &none), 0u);
    EXPECT_TRUE(none.tried.empty()) << "a stem too long for a path is no name";
}

}  // namespace
