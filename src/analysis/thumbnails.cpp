/*
 * Makes a scratch folder under the system's temporary folder and, after a tool has filled it,
 * reads its JPEG files back in name order.
 */
#include "thumbnails.h"

#include <QDir>
#include <QFile>

namespace brelvik::analysis {

ThumbnailFolder::ThumbnailFolder()
    : m_dir(QString::fromStdString(media::scratch_template(QDir::tempPath().toStdString()))) {
    if (m_dir.isValid())
        m_registration = std::make_unique<media::ScratchRegistration>(m_dir.path().toStdString());
}

std::string ThumbnailFolder::path() const {
    return m_dir.isValid() ? m_dir.path().toStdString() : std::string();
}

Thumbnails ThumbnailFolder::take(double step) const {
    Thumbnails out;
    if (!m_dir.isValid()) return out;
    out.step = step;
    const QDir dir(m_dir.path());
    for (const QString& name : dir.entryList({"*.jpg"}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        // Stopping here, not skipping, keeps picture k at k * step seconds; a gap would shift
        // later ones.
        if (!f.open(QIODevice::ReadOnly)) break;
        out.jpeg.push_back(f.readAll().toStdString());
    }
    return out;
}

}  // namespace brelvik::analysis
