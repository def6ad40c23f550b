// What the save files' readers share: the damage told in words that take
// the count's number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/SaveFiles.h"

using namespace orvek::trelm::core;

// The words of a damaged file's report take their count's number, and a
// damaged key is worded by how it was read.
TEST(SaveFiles, TheDamageIsWordedByItsCount) {
    const auto report = [](std::size_t stretches, std::size_t findings) {
        DamageReport r;
        for (std::size_t i = 0; i < stretches; ++i) r.stretch(10 * i, 10 * i + 5, 1000);
        for (std::size_t i = 0; i < findings; ++i) r.finding("finding " + std::to_string(i));
        return r.lines();
    };
    const std::vector<std::string> one = report(DamageReport::stretches_named + 1, DamageReport::findings_named + 1);
    const std::vector<std::string> two = report(DamageReport::stretches_named + 2, DamageReport::findings_named + 2);
    EXPECT_EQ(one[one.size() - 2], "1 more stretch is damaged, the last from byte 30");
    EXPECT_EQ(one.back(), "and 1 more finding");
    EXPECT_EQ(two[two.size() - 2], "2 more stretches are damaged, the last from byte 40");
    EXPECT_EQ(two.back(), "and 2 more findings");

    DamageReport keys;
    for (KeyReading how : {KeyReading::as_written, KeyReading::length_bit_off, KeyReading::length_untrusted,
                           KeyReading::bytes_untrusted})
        keys.key(how, "table 'k'");
    EXPECT_EQ(keys.lines(), (std::vector<std::string>{"the key length of table 'k' is damaged",
                                                      "the key length of table 'k' is damaged",
                                                      "the key of table 'k' is damaged"}));
}
