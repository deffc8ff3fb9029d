/*
 * Runs MacRelease over tables of inputs, with no service involved. A descriptor passes two
 * separate stages: decode() turns the body into three texts and fails on a wrong shape, while
 * validate() judges what those texts say. The rows for validate() follow the same version rule and
 * numeric order that the first two suites pin down. Each stage has its own exception type, and the
 * tests compare the text it carries exactly.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "support/QtPrinters.h"

#include "service/RecorderError.h"
#include "update/MacRelease.h"

// The release descriptor: its version texts, their order, its checks and its decoding.

namespace {

// Sixteen hex digits four times over, 64 in all. The validation rows cut, extend or recase it to
// get each wrong digest.
const QString digest =
    QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

struct VersionText {
    const char* text;
    bool valid;
};

class VersionTexts : public ::testing::TestWithParam<VersionText> {};

TEST_P(VersionTexts, FollowTheRule) {
    EXPECT_EQ(MacRelease::valid(QString::fromUtf8(GetParam().text)), GetParam().valid);
}

// The first two numbers take up to three digits and the last up to five, so 999.999.99999 passes
// while 1000.2.3 and 1.2.123456 fail. A lone 0 is a number, but a leading zero is refused. The row
// ending in a line break catches a pattern whose end anchor matches before it, and the last row
// catches a digit test that accepts digits outside ASCII.
INSTANTIATE_TEST_SUITE_P(
    MacRelease, VersionTexts,
    ::testing::Values(VersionText{"1.2.3", true}, VersionText{"0.0.0", true},
                      VersionText{"0.1.19", true}, VersionText{"999.999.99999", true},
                      VersionText{"01.2.3", false}, VersionText{"1.02.3", false},
                      VersionText{"1.2.03", false}, VersionText{"1.2", false},
                      VersionText{"1.2.3.4", false}, VersionText{"1.2.123456", false},
                      VersionText{"1000.2.3", false}, VersionText{"1.1000.3", false},
                      VersionText{"1.2.3 ", false}, VersionText{"v1.2.3", false},
                      VersionText{"1.2.3\n", false}, VersionText{"", false},
                      VersionText{"1.-2.3", false}, VersionText{"١.٢.٣", false}));

// The sign is 1 when a is the newer version, -1 when b is, and 0 when they are equal.
struct Order {
    const char* a;
    const char* b;
    int sign;
};

class VersionOrder : public ::testing::TestWithParam<Order> {};

TEST_P(VersionOrder, ComparesNumbersByValue) {
    const QString a = QString::fromUtf8(GetParam().a);
    const QString b = QString::fromUtf8(GetParam().b);
    // Reduces a result to -1, 0 or 1, so that the size of the comparison's result does not matter:
    // 7 gives 1 - 0 = 1.
    const auto sign = [](int value) { return (value > 0) - (value < 0); };
    EXPECT_EQ(sign(compareVersions(a, b)), GetParam().sign);
    // Swapping the arguments must flip the sign; for equal versions it stays 0.
    EXPECT_EQ(sign(compareVersions(b, a)), -GetParam().sign);
    // The order is the same whatever the user's language.
    const QLocale before;
    // The default locale belongs to the whole process, so it is put back below. The check in
    // between is an EXPECT, which lets the test go on to that line even when it fails.
    QLocale::setDefault(QLocale(QLocale::Turkish));
    EXPECT_EQ(sign(compareVersions(a, b)), GetParam().sign);
    QLocale::setDefault(before);
}

INSTANTIATE_TEST_SUITE_P(
    MacRelease, VersionOrder,
    ::testing::Values(Order{"1.2.10", "1.2.9", 1}, Order{"1.2.9", "1.2.9", 0},
                      Order{"0.1.19", "0.1.19", 0}, Order{"10.0.0", "9.99.99", 1},
                      Order{"1.10.0", "1.9.5", 1}, Order{"1.2.3", "1.2.3.1", -1},
                      Order{"2.0.0", "1.99999.0", 1}, Order{"1.2.3", "1.2.3b", -1},
                      Order{"1.2.3a", "1.2.3b", -1},
                      Order{"1.2.12345678901234567890", "1.2.9", 1}));

struct Descriptor {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits or underscores.
    const char* name;
    const char* current;
    const char* minimum;
    QString sha256;
    bool valid;
};

class Validation : public ::testing::TestWithParam<Descriptor> {};

TEST_P(Validation, AcceptsOnlyAWholeDescriptor) {
    const MacRelease release{QString::fromUtf8(GetParam().current),
                             QString::fromUtf8(GetParam().minimum), GetParam().sha256};
    if (GetParam().valid) {
        EXPECT_NO_THROW(release.validate());
        return;
    }
    // Caught by hand because the message and the missing status are checked too, not just the
    // type.
    try {
        release.validate();
        FAIL() << "accepted";
    } catch (const RecorderError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Некорректные данные версии."));
        EXPECT_FALSE(error.status().has_value());
    }
}

// The minimum may equal the current version but not exceed it. The 1.2.9 and 1.2.10 pair needs the
// numeric order: as text the minimum would look lower and pass. Digests of 63 and 65 characters
// fail on either side of the right length, and upper case is accepted.
INSTANTIATE_TEST_SUITE_P(
    MacRelease, Validation,
    ::testing::Values(Descriptor{"plain", "1.2.10", "1.0.0", digest, true},
                      Descriptor{"upperCaseDigest", "1.2.10", "1.0.0", digest.toUpper(), true},
                      Descriptor{"minimumIsCurrent", "1.2.10", "1.2.10", digest, true},
                      Descriptor{"minimumAboveCurrent", "1.9.0", "2.0.0", digest, false},
                      Descriptor{"minimumAboveByNumbers", "1.2.9", "1.2.10", digest, false},
                      Descriptor{"badCurrent", "1.2", "1.0.0", digest, false},
                      Descriptor{"badMinimum", "1.2.10", "1.0.00", digest, false},
                      Descriptor{"shortDigest", "1.2.10", "1.0.0", digest.left(63), false},
                      Descriptor{"longDigest", "1.2.10", "1.0.0", digest + "0", false},
                      Descriptor{"digestNotHex", "1.2.10", "1.0.0", digest.left(63) + "g", false},
                      Descriptor{"digestAndLineBreak", "1.2.10", "1.0.0", digest + "\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The digest "ab" is far too short for validate(), which shows that decoding alone does not judge
// the values.
TEST(MacReleaseDecoding, ReadsTheThreeTextsAndIgnoresTheRest) {
    const MacRelease release = MacRelease::decode(
        R"({"current": "1.2.10", "minimum": "1.0.0", "sha256": "ab", "notes": [1, 2]})");
    EXPECT_EQ(release, (MacRelease{"1.2.10", "1.0.0", "ab"}));
}

struct BadBody {
    const char* name;
    const char* body;
    const char* description;
};

class DecodingFailures : public ::testing::TestWithParam<BadBody> {};

TEST_P(DecodingFailures, SayWhatIsWrongForTheUser) {
    try {
        MacRelease::decode(GetParam().body);
        FAIL() << "decoded";
    } catch (const ReleaseDecodingError& error) {
        EXPECT_EQ(error.description(), QString::fromUtf8(GetParam().description));
    }
}

// An absent field and a null one are told apart: the first is reported as missing, the second as
// not being text. An empty body counts as unreadable JSON, while an array is readable but not an
// object.
INSTANTIATE_TEST_SUITE_P(
    MacRelease, DecodingFailures,
    ::testing::Values(BadBody{"notJson", "<html>", "Данные версии не читаются как JSON."},
                      BadBody{"empty", "", "Данные версии не читаются как JSON."},
                      BadBody{"array", "[]", "Данные версии должны быть объектом JSON."},
                      BadBody{"missingDigest", R"({"current": "1.0.0", "minimum": "1.0.0"})",
                              "В данных версии нет поля «sha256»."},
                      BadBody{"numberVersion",
                              R"({"current": 1, "minimum": "1.0.0", "sha256": "ab"})",
                              "Поле «current» в данных версии должно быть текстом."},
                      BadBody{"nullMinimum",
                              R"({"current": "1.0.0", "minimum": null, "sha256": "ab"})",
                              "Поле «minimum» в данных версии должно быть текстом."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
