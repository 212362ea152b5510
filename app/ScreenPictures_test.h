#pragma once
// Pictures of setup's windows compared with the reference pictures in app/testdata/screen. Set
// ZT_UPDATE_REFERENCE_PICTURES=1 to rewrite the references (then look at them before committing).
#include <QImage>
#include <filesystem>
#include <string>

#include "testsupport/ReferencePictures.h"

namespace apptest
{

using testsupport::MostCommonColour;
using testsupport::PictureDifference;

inline bool Rewriting()
{
    return testsupport::RewritingReferencePictures();
}

inline QString ReferencePath(const char* name)
{
    return QStringLiteral(SCREEN_REFERENCES "/") + QString::fromUtf8(name) + QStringLiteral(".png");
}

// `saved` is this run's picture; `ignored` (picture coordinates) is left out of the comparison:
// what moves with time.
inline void ExpectMatchesReference(const std::filesystem::path& saved, const char* name,
                                   const QRect& ignored = {})
{
    const QImage picture = QImage(QString::fromStdString(saved.string()));
    ASSERT_FALSE(picture.isNull()) << name << ": no picture at " << saved;
    testsupport::ExpectMatchesReference(picture, ReferencePath(name), ignored,
                                        "; this run's is " + saved.string());
}

}  // namespace apptest
