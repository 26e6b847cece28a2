// FileName: a file name as the system holds it, bytes, carried in a QString and back without
// loss, and shown to the user without letting its characters rearrange or hide what is around.
//
// Qt decodes a name that is not UTF-8 with U+FFFD in place of each bad byte (QFile::decodeName),
// so such a file could never be reached again through its QString. Here each byte of an
// ill-formed sequence becomes the lone surrogate U+DC80–U+DCFF of its value instead, which no
// UTF-8 decodes to, and encode() turns it back into that byte. Any path that reaches the system
// goes through encode(); Qt's own file classes would encode such a name lossily.
//
//   const QString path = FileName::absolute(FileName::decode(argv[1]));  // "caf\xE9.json"
//   ::open(FileName::encode(path).constData(), O_RDONLY);                 // the same bytes
//   window->setWindowTitle(FileName::shown(QFileInfo(path).fileName()));  // "⁨caf�.json⁩"
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

class QUrl;

namespace corvid {

class FileName
{
public:
    // The bytes as UTF-8, each byte of an ill-formed sequence as U+DC00 + its value.
    static QString decode(QByteArrayView bytes);
    // The inverse of decode(); any other lone surrogate is written as U+FFFD.
    static QByteArray encode(QStringView name);
    // `path` made absolute against the working folder and cleaned of "." and "..", as
    // QFileInfo::absoluteFilePath does, but keeping the bytes decode() escaped.
    static QString absolute(const QString &path);
    // The path of a local file's URL (a dropped file's), its percent-encoded bytes decoded as
    // decode() does: QUrl::toLocalFile() turns those that are not UTF-8 into U+FFFD.
    static QString fromLocalFileUrl(const QUrl &url);
    // Every character of the name that would act instead of show replaced by a visible one:
    // C0 controls and DEL by their control pictures (U+2400…), C1 controls, bidirectional
    // embeddings, overrides and isolates, line and paragraph separators and the bytes that are
    // not UTF-8 by U+FFFD. For a terminal, where it cannot send escape sequences.
    static QString visible(QStringView name);
    // For titles and messages: visible(name) between U+2068 and U+2069, so that the name's
    // direction does not reorder the text around it.
    static QString shown(QStringView name);
};

} // namespace corvid
