// One input is a PanelString. Whatever it holds, the bar reads it without failing; what the bar
// writes of the panels it kept reads back as the same panels and writes as the same text.
#include "FuzzCheck.h"
#include "statusbar/StatusBarControl.h"
#include "tests/statusbar/FakeStatusBarHost.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    FakeStatusBarHost firstHost;
    StatusBarControl first(firstHost);
    first.ParsePanelString(text);
    const QString written = first.BuildPanelString();

    FakeStatusBarHost secondHost;
    StatusBarControl second(secondHost);
    second.ParsePanelString(written);
    FUZZ_CHECK(second.ItemCount() == first.ItemCount());
    FUZZ_CHECK(second.BuildPanelString() == written);
    for (int i = 0; i < first.ItemCount(); ++i) {
        const PanelRecord& a = first.Panel(i);
        const PanelRecord& b = second.Panel(i);
        FUZZ_CHECK(a.Key == b.Key && a.Caption == b.Caption && a.DateFormat == b.DateFormat);
        FUZZ_CHECK(a.AutoSize == b.AutoSize && a.Alignment == b.Alignment &&
                   a.PanelBorderStyle == b.PanelBorderStyle && a.TextColor == b.TextColor);
        FUZZ_CHECK(bool(a.Font) == bool(b.Font));
        if (a.Font)
            FUZZ_CHECK(a.Font->Name == b.Font->Name && a.Font->Charset == b.Font->Charset &&
                       a.Font->SizeTenThousandths == b.Font->SizeTenThousandths &&
                       a.Font->Bold == b.Font->Bold && a.Font->Italic == b.Font->Italic &&
                       a.Font->Underline == b.Font->Underline &&
                       a.Font->Strikethrough == b.Font->Strikethrough);
    }
    return 0;
}
