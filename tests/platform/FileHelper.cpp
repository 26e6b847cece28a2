// A separate process for the file tests: one that can be killed mid-save, run with a
// preloaded fault shim, or run as an unprivileged user when the tests run as root.
//
//   helper [--uid N] read <path>                 prints "ok <size>" or the message
//   helper [--uid N] save <target> <source>      saves source's bytes; prints "ok" or the message
//   helper loop <target> <sourceA> <sourceB>     saves A, B, A, … until killed; "saved" after each
//
// Exit status 0 on success, 1 on a reported failure, 2 on a usage or setup error.
#include <grp.h>
#include <platform/AtomicSave.h>
#include <platform/FileReader.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int report(const std::expected<void, corvid::FileError> &result, const char *success)
{
    std::fputs(result ? success : result.error().message.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    return result ? 0 : 1;
}

std::string readSource(const char *path)
{
    auto bytes = corvid::FileReader::readBytes(QString::fromLocal8Bit(path));
    if (!bytes) {
        std::fprintf(stderr, "%s\n", bytes.error().message.toUtf8().constData());
        std::exit(2);
    }
    return std::move(*bytes);
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--uid") {
        uid_t uid = uid_t(std::stoul(args[1]));
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) {
            std::perror("setuid");
            return 2;
        }
        args.erase(args.begin(), args.begin() + 2);
    }

    if (args.size() == 2 && args[0] == "read") {
        auto bytes = corvid::FileReader::readBytes(QString::fromLocal8Bit(args[1].c_str()));
        if (bytes)
            std::printf("ok %zu\n", bytes->size());
        else
            std::printf("%s\n", bytes.error().message.toUtf8().constData());
        return bytes ? 0 : 1;
    }
    if (args.size() == 3 && args[0] == "save") {
        const std::string bytes = readSource(args[2].c_str());
        return report(
            corvid::AtomicSave::writeBytes(QString::fromLocal8Bit(args[1].c_str()), bytes), "ok");
    }
    if (args.size() == 4 && args[0] == "loop") {
        const std::string contents[2] = {readSource(args[2].c_str()), readSource(args[3].c_str())};
        const QString target = QString::fromLocal8Bit(args[1].c_str());
        std::puts("ready");
        std::fflush(stdout);
        for (unsigned i = 0;; ++i) {
            auto saved = corvid::AtomicSave::writeBytes(target, contents[i % 2]);
            if (!saved) {
                std::fprintf(stderr, "%s\n", saved.error().message.toUtf8().constData());
                return 1;
            }
            std::puts("saved");
            std::fflush(stdout);
        }
    }
    std::fputs("usage: helper [--uid N] read <path> | save <target> <source> | loop <target> <a> "
               "<b>\n",
        stderr);
    return 2;
}
