#pragma once
// Pictures of windows compared with reference PNGs kept beside the tests. Set
// ZT_UPDATE_REFERENCE_PICTURES=1 to rewrite the references from what is drawn now (then look at
// every rewritten picture before committing). Header only: a test that includes it links Qt5::Gui.
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

namespace testsupport
{

// Font rasterisers differ a little between releases at glyph edges; a picture matches when fewer
// than 1% of its pixels differ by more than 48 in a channel. That share alone lets a small control
// go missing from a mostly blank picture, so each 16 x 16 tile must also hold about as much ink
// (pixels apart from the picture's background colour) as the reference's: a glyph drawn a little
// differently keeps its ink, a control not drawn loses it.
inline constexpr int kChannelTolerance = 48;
inline constexpr double kDifferingShare = 0.01;
inline constexpr int kTile = 16;
inline constexpr int kInkSlack = 12;  // pixels of ink a tile may gain or lose whatever it holds

inline int ChannelDistance(QRgb a, QRgb b)
{
    return std::max(
        {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// The colour most pixels of the picture have: its background.
inline QRgb MostCommonColour(const QImage& picture)
{
    std::unordered_map<QRgb, int> counts;
    QRgb best = 0;
    int most = 0;
    for (int y = 0; y < picture.height(); ++y)
    {
        for (int x = 0; x < picture.width(); ++x)
        {
            const int count = ++counts[picture.pixel(x, y)];
            if (count > most)
            {
                most = count;
                best = picture.pixel(x, y);
            }
        }
    }
    return best;
}

// Why `picture` does not match `reference` (both RGB32 and of one size), or empty when it does.
// `ignored` (picture coordinates) is left out: what moves with time.
inline std::string PictureDifference(const QImage& picture, const QImage& reference,
                                     const QRect& ignored = {})
{
    const QRgb background = MostCommonColour(reference);
    const int columns = (picture.width() + kTile - 1) / kTile;
    const int rows = (picture.height() + kTile - 1) / kTile;
    std::vector<int> pictureInk(static_cast<size_t>(columns * rows));
    std::vector<int> referenceInk(pictureInk.size());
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
            differing += ChannelDistance(a, b) > kChannelTolerance ? 1 : 0;
            const auto tile = static_cast<size_t>((y / kTile) * columns + x / kTile);
            pictureInk[tile] += ChannelDistance(a, background) > kChannelTolerance ? 1 : 0;
            referenceInk[tile] += ChannelDistance(b, background) > kChannelTolerance ? 1 : 0;
        }
    }
    if (differing >= kDifferingShare * picture.width() * picture.height())
    {
        return std::to_string(differing) + " pixels differ";
    }
    for (size_t tile = 0; tile < pictureInk.size(); ++tile)
    {
        const int gained = std::abs(pictureInk[tile] - referenceInk[tile]);
        if (gained > std::max(kInkSlack, std::max(pictureInk[tile], referenceInk[tile]) / 2))
        {
            const int x = static_cast<int>(tile % static_cast<size_t>(columns)) * kTile;
            const int y = static_cast<int>(tile / static_cast<size_t>(columns)) * kTile;
            return "the tile at (" + std::to_string(x) + ", " + std::to_string(y) + ") holds " +
                   std::to_string(pictureInk[tile]) + " pixels of ink, the reference's " +
                   std::to_string(referenceInk[tile]);
        }
    }
    return {};
}

inline bool RewritingReferencePictures()
{
    const char* value = std::getenv("ZT_UPDATE_REFERENCE_PICTURES");
    return value && *value && std::string(value) != "0";
}

// Compares `picture` with the PNG at `referencePath`, or rewrites that PNG when asked to.
// `ignored` (picture coordinates) is left out of the comparison; `note` is added to a failure
// (where this run's picture was saved, say).
inline void ExpectMatchesReference(const QImage& picture, const QString& referencePath,
                                   const QRect& ignored = {}, const std::string& note = {})
{
    const std::string path = referencePath.toStdString();
    ASSERT_FALSE(picture.isNull()) << "no picture to compare with " << path;
    if (RewritingReferencePictures())
    {
        ASSERT_TRUE(picture.save(referencePath, "PNG")) << path;
        return;
    }
    const QImage reference = QImage(referencePath).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(reference.isNull()) << "no reference picture " << path;
    const QImage drawn = picture.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(drawn.size(), reference.size()) << path;
    const std::string difference = PictureDifference(drawn, reference, ignored);
    EXPECT_TRUE(difference.empty()) << path << ": " << difference << note;
}

}  // namespace testsupport
