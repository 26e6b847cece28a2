/*
 * Converts file names between the system's bytes and UTF-16, and makes them fit for display.
 * Decoding hides each undecodable byte in a lone low surrogate and encoding looks for those same
 * units, so the two must agree on the range. Display text goes one way only: it has lost the
 * escapes and must not be used to open a file.
 */
#include "FileName.h"

#include <QDir>
#include <QUrl>

#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

namespace corvid {

namespace {

constexpr char16_t escapeBase = 0xDC00;

// Ill-formed bytes are 0x80 or above, as ASCII is well formed by itself, so U+DC2F is no escape
// and cannot turn into a slash. Only meaningful for a unit already known not to be half of a pair.
bool isEscapedByte(char16_t unit)
{
    return unit >= escapeBase + 0x80 && unit <= escapeBase + 0xFF;
}

} // namespace

QString FileName::decode(QByteArrayView bytes)
{
    QString name;
    name.reserve(bytes.size());
    const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.data());
    const auto size = static_cast<std::int32_t>(std::min<qsizetype>(bytes.size(), INT32_MAX));
    std::int32_t at = 0;
    while (at < size) {
        const std::int32_t start = at;
        UChar32 c;
        // Moves `at` past one sequence and makes c negative if it is ill-formed: in "caf\xE9.json"
        // the byte at 3 becomes U+DCE9 and decoding goes on at 4.
        U8_NEXT(data, at, size, c);
        if (c >= 0) {
            name.append(QString::fromUtf8(bytes.sliced(start, at - start)));
            continue;
        }
        // The whole ill-formed sequence, a byte at a time.
        for (std::int32_t i = start; i < at; ++i)
            name.append(QChar(char16_t(escapeBase + data[i])));
    }
    return name;
}

QByteArray FileName::encode(QStringView name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype start = 0; // of the run of ordinary text not yet written
    const auto flush
        = [&](qsizetype end) { bytes.append(name.sliced(start, end - start).toUtf8()); };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        // Pairs must be skipped before the escape test: U+1F4C4 is D83D DCC4, and its second half
        // alone would be written as the byte C4.
        if (QChar::isHighSurrogate(unit) && i + 1 < name.size()
            && QChar::isLowSurrogate(name[i + 1].unicode())) {
            ++i; // a pair: ordinary text
            continue;
        }
        if (isEscapedByte(unit)) {
            flush(i);
            bytes.append(char(unit - escapeBase));
            start = i + 1;
        } else if (QChar::isSurrogate(unit)) {
            flush(i);
            bytes.append("\xEF\xBF\xBD");
            start = i + 1;
        }
    }
    flush(name.size());
    return bytes;
}

QString FileName::absolute(const QString &path)
{
    if (path.isEmpty())
        return path;
    if (path.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(path);
    // The working folder's own bytes: QDir::currentPath() decodes them lossily.
    std::string folder(4096, '\0');
    while (::getcwd(folder.data(), folder.size()) == nullptr) {
        // ERANGE means the buffer is too small, so it doubles, 4096 to 8192; any other error falls
        // back to Qt's own answer.
        if (errno != ERANGE)
            return QDir::cleanPath(QDir::currentPath() + QLatin1Char('/') + path);
        folder.resize(folder.size() * 2);
    }
    folder.resize(folder.find('\0'));
    return QDir::cleanPath(decode(QByteArrayView(folder)) + QLatin1Char('/') + path);
}

QString FileName::fromLocalFileUrl(const QUrl &url)
{
    // The fully encoded path is plain ASCII, so toLatin1() loses nothing; %E9 becomes the byte E9
    // and then U+DCE9.
    return decode(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QString FileName::visible(QStringView name)
{
    QString shown;
    shown.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < name.size()
            && QChar::isLowSurrogate(name[i + 1].unicode())) {
            shown.append(name.sliced(i, 2));
            ++i;
            continue;
        }
        // An isolate mark in the name must go too: a U+2069 would end early the isolate that
        // shown() puts around it.
        const bool acts = (unit >= 0x80 && unit <= 0x9F) || (unit >= 0x202A && unit <= 0x202E)
            || (unit >= 0x2066 && unit <= 0x2069) || unit == 0x2028 || unit == 0x2029
            || QChar::isSurrogate(unit);
        if (unit < 0x20)
            shown.append(QChar(char16_t(0x2400 + unit)));
        else if (unit == 0x7F)
            shown.append(QChar(0x2421));
        else if (acts)
            shown.append(QChar(QChar::ReplacementCharacter));
        else
            shown.append(name[i]);
    }
    return shown;
}

QString FileName::shown(QStringView name)
{
    // The marks are added last because visible() would replace them; for the same reason, a name
    // already passed through here must not be passed again.
    return QChar(0x2068) + visible(name) + QChar(0x2069);
}

} // namespace corvid
