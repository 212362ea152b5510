#pragma once
// Pictures of setup's windows compared with the reference pictures in app/testdata/screen. Set
// ZT_UPDATE_REFERENCE_PICTURES=1 to rewrite the references (then look at them before committing).
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace apptest
{

// Font rasterisers differ a little between releases at glyph edges; a picture matches when fewer
// than 1% of its pixels differ by more than 48 in a channel.
inline constexpr int kChannelTolerance = 48;
inline constexpr double kDifferingShare = 0.01;

inline bool Rewriting()
{
    const char* value = std::getenv("ZT_UPDATE_REFERENCE_PICTURES");
    return value && *value && std::string(value) != "0";
}

// `ignored` (picture coordinates) is left out of the comparison: what moves with time.
inline void ExpectMatchesReference(const std::filesystem::path& saved, const char* name,
                                   const QRect& ignored = {})
{
    const QImage picture =
        QImage(QString::fromStdString(saved.string())).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull()) << name;
    const QString path =
        QStringLiteral(SCREEN_REFERENCES "/") + QString::fromUtf8(name) + QStringLiteral(".png");
    if (Rewriting())
    {
        ASSERT_TRUE(picture.save(path, "PNG")) << path.toStdString();
        return;
    }
    const QImage reference = QImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(reference.isNull()) << "no reference picture " << path.toStdString();
    ASSERT_EQ(picture.size(), reference.size()) << name;
    int differing = 0;
    for (int y = 0; y < picture.height(); ++y)
    {
        for (int x = 0; x < picture.width(); ++x)
        {
            if (ignored.contains(x, y))
            {
                continue;
            }
            const QRgb a = picture.pixel(x, y);
            const QRgb b = reference.pixel(x, y);
            const int channel = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                          std::abs(qBlue(a) - qBlue(b))});
            differing += channel > kChannelTolerance ? 1 : 0;
        }
    }
    EXPECT_LT(differing, kDifferingShare * picture.width() * picture.height())
        << name << ": " << differing << " pixels differ from " << path.toStdString() << "; this run's is "
        << saved;
}

}  // namespace apptest
