#pragma once
// Every field of a record (or of the settings a device image carries) as "name<TAB>value" lines.
#include "object_record.h"

#include <QString>
#include <QStringList>

namespace uoo7 {

// All fields of a database record.
QStringList recordLines(const ObjectRecord& rec);
// The fields a device image carries (bytes 18..425 at record offsets, the card name at 436), for a
// record assembled from an image.
QStringList imageSettingLines(const ObjectRecord& rec);

} // namespace uoo7
