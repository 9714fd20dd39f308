// Outside text on its way into log lines: no forged entries, no secrets in clear.
#include <gtest/gtest.h>

#include "common/log_text.h"
#include "platform/text.h"

TEST(LogText, LineBreaksAndControlBytesCannotStartANewEntry) {
    const std::string forged = "1\r\n[00:00:00][qm_main][PID:1][TID:1][forged:1]\r\nfake\x01\x7f\tend";
    std::string line = PageTextForLog(forged);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line, "1\\r\\n[00:00:00][qm_main][PID:1][TID:1][forged:1]\\r\\nfake\\x01\\x7F\\tend");
    // A NUL inside the text is shown, not an end of the text.
    EXPECT_EQ(EscapeForLog(std::string("a\0b", 3)), "a\\x00b");
    // A lead byte of a double-byte character does not carry the byte after it
    // through unescaped: ANSI text from outside need not be well formed.
    EXPECT_EQ(EscapeForLog("x\x81\r\nforged"), "x\\x81\\r\\nforged");
    EXPECT_EQ(EscapeForLog(std::string("\x8B\0", 2)), "\\x8B\\x00");
    EXPECT_EQ(EscapeForLog("\xFE"), "\\xFE");  // a lead byte at the end
}

TEST(LogText, PageTextIsConvertedToTheAnsiCodePageAndKeepsItsCharacters) {
    // "歌手" in UTF-8 reaches the line as code page 936; an emoji GBK lacks becomes '?'.
    std::string line = PageTextForLog("\xE6\xAD\x8C\xE6\x89\x8B \xF0\x9F\x98\x80");
    EXPECT_EQ(platform::AnsiToUtf8(line), "\xE6\xAD\x8C\xE6\x89\x8B ?");
    // Broken UTF-8 is repaired rather than dropped.
    EXPECT_FALSE(PageTextForLog("ok \xC3(").empty());
}

TEST(LogText, LongTextIsCutAtACharacterBoundary) {
    std::string ansi = platform::Utf8ToAnsi(std::string(9, 'a') + "\xE6\xAD\x8C\xE6\x89\x8B");  // 9 + 2 x 2 bytes
    std::string cut = EscapeForLog(ansi, 10);
    EXPECT_EQ(cut, std::string(9, 'a') + "...");  // the double-byte character is not split
    EXPECT_FALSE(platform::AnsiToWide(cut).empty());
    EXPECT_EQ(PageTextForLog(std::string(100000, 'x'), 64).size(), 64u + 3u);
    // An escape that does not fit is left out whole.
    EXPECT_EQ(EscapeForLog("abc\r", 4), "abc...");
}

TEST(LogText, AddressesKeepTheirPlaceButNotTheirSecrets) {
    EXPECT_EQ(MaskUrl("rtmp://live.example:1935/app/stream?token=SECRET&x=1"), "rtmp://live.example:1935/app/stream?***");
    EXPECT_EQ(MaskUrl("https://user:pass@host/p#frag"), "https://***@host/p#***");
    EXPECT_EQ(MaskUrl("https://host/p?q=1#f"), "https://host/p?***#***");
    EXPECT_EQ(MaskUrl("https://host/a@b"), "https://host/a@b");  // an '@' in the path is no user information
    EXPECT_EQ(MaskUrl("https://host"), "https://host");
    EXPECT_EQ(MaskUrl("plain?key=1"), "plain?***");
    EXPECT_EQ(MaskUrl("a?b://c"), "a?***");  // a scheme holds no question mark
    EXPECT_EQ(MaskUrl(""), "");
}

TEST(LogText, AddressesInsideFreeTextAndJsonAreMasked) {
    EXPECT_EQ(MaskUrlsIn("join rtmp://h/app?t=1 and https://x/y?z then ://odd"),
              "join rtmp://h/app?*** and https://x/y?*** then ://odd");
    EXPECT_EQ(MaskUrlsIn("{\"url\":\"rtmp://h/a?token=S\",\"n\":1}"), "{\"url\":\"rtmp://h/a?***\",\"n\":1}");
    EXPECT_EQ(MaskUrlsIn(L"<qm> https://front/?inner=pc&t=SECRET"), L"<qm> https://front/?***");
    EXPECT_EQ(MaskUrlsIn(L"nothing here"), L"nothing here");
}

TEST(RefusalLogBudget, LinesAreRationedPerIntervalNeverForTheRestOfTheProcess) {
    RefusalLogBudget budget;
    auto t = RefusalLogBudget::Clock::now();
    size_t written = 0;
    for (int i = 0; i < 20000; ++i) written += budget.Take(t).write;
    EXPECT_EQ(written, RefusalLogBudget::kLines);
    // A later attack leaves a trace, and its first line says what went unwritten.
    RefusalLogBudget::Line later = budget.Take(t + RefusalLogBudget::kInterval);
    EXPECT_TRUE(later.write);
    EXPECT_EQ(later.skipped, 20000u - RefusalLogBudget::kLines);
    EXPECT_EQ(RefusalLogBudget::SkippedNote(later.skipped), " (19980 more not written)");
    EXPECT_EQ(budget.Take(t + RefusalLogBudget::kInterval).skipped, 0u);
    EXPECT_EQ(budget.count(), 20002u);
    // Within the interval the ration holds even when the clock is asked out of order.
    for (int i = 0; i < 100; ++i) budget.Take(t + RefusalLogBudget::kInterval + std::chrono::seconds(1));
    EXPECT_FALSE(budget.Take(t + RefusalLogBudget::kInterval + std::chrono::seconds(2)).write);
}
