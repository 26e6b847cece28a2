// document_bench: what opening, saving, switching modes and validating a large document cost,
// and how long the GUI thread's event loop stalls meanwhile.
//
//   document_bench big-100M.json
//
// A 1 ms timer ticks on the GUI thread during each operation; the longest gap between two ticks
// is the longest the window could not repaint or take a key. Prints one Markdown table.
#include "bench_support.h"
#include "document/JSONDocument.h"
#include "document/TextBuffer.h"
#include "document/TextValidator.h"
#include "platform/FileReader.h"

#include <jsoncore/JSONParser.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

using namespace corvid;
using jsoncore::JSONContent;

namespace {

using Measure = bench::StallProbe::Result;

// Runs `start` on the GUI thread, which must call the given function once the result is in.
Measure measured(const std::function<void(std::function<void()>)> &start)
{
    return bench::StallProbe::run(start);
}

Measure best(int runs, const std::function<Measure()> &run)
{
    Measure result {1e300, 0};
    for (int i = 0; i < runs; ++i) {
        Measure m = run();
        result.ms = std::min(result.ms, m.ms);
        result.stallMs = std::max(result.stallMs, m.stallMs);
    }
    return result;
}

// The text editor's storage, as the document sees it: here a plain string, whose image is O(1)
// as the text store's is.
class PlainBuffer final : public TextBuffer
{
public:
    explicit PlainBuffer(std::string text)
        : text_(std::make_shared<const std::string>(std::move(text)))
    { }
    std::string text() const override { return *text_; }
    TextImagePtr image() const override { return makeTextImage(text_); }
    void replaceAll(std::string_view text) override
    {
        text_ = std::make_shared<const std::string>(text);
    }

private:
    std::shared_ptr<const std::string> text_;
};

void row(const char *operation, const Measure &m, const char *reference, double referenceMs,
    const char *target)
{
    std::printf("| %s | %.1f | %.1f | %s | %.1f | %.2f× | %s |\n", operation, m.ms, m.stallMs,
        reference, referenceMs, referenceMs > 0 ? m.stallMs / referenceMs : 0.0, target);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true); // default preferences, not the user's
    if (argc < 2) {
        std::fprintf(stderr, "usage: document_bench FILE.json\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int runs = 3;

    auto bytes = FileReader::readBytes(path);
    if (!bytes) {
        std::fprintf(stderr, "%s\n", qPrintable(bytes.error().message));
        return 1;
    }
    auto shared = std::make_shared<const std::string>(std::move(*bytes));
    const double mb = double(shared->size()) / 1e6;

    // The bare parse of the same bytes, on this thread.
    double parseMs = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        auto tree = jsoncore::JSONParser::parse(shared);
        parseMs = std::min(parseMs, t.nsecsElapsed() / 1e6);
        if (!tree) {
            std::fprintf(stderr, "does not parse\n");
            return 1;
        }
    }
    // One copy of the text, the bound for what validation may cost the GUI thread.
    double copyMs = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        std::string copy = *shared;
        copyMs = std::min(copyMs, t.nsecsElapsed() / 1e6);
        if (copy.size() != shared->size())
            return 1;
    }

    // Opening: file bytes to content through the host, result installed on the GUI thread.
    JSONContent opened;
    const Measure read = best(runs, [&] {
        opened = JSONContent(); // the previous result is not freed inside the measure
        return measured([&](std::function<void()> finished) {
            FileReader::readContent(path, &app, [&, finished](auto result) {
                if (result)
                    opened = std::move(*result);
                finished();
            });
        });
    });

    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("saved.json"));
    JSONDocument document(path);
    document.applyRead(opened);

    // Saving as read: the text's bytes.
    const Measure saveText = best(runs, [&] {
        return measured([&](std::function<void()> finished) {
            document.save(target, [finished](auto) { finished(); });
        });
    });

    // Switching to text with the text at hand, then to tree with typed text to parse.
    PlainBuffer buffer(*shared);
    const Measure toTree = best(runs, [&] {
        // Start from text mode holding a typed text and no tree.
        document.applyRead(opened);
        Measure ignored = measured([&](std::function<void()> finished) {
            document.setMode(EditorMode::text, [finished](auto) { finished(); });
        });
        (void)ignored;
        document.setTextBuffer(&buffer);
        document.setTextBufferEdited(true);
        return measured([&](std::function<void()> finished) {
            document.setMode(EditorMode::tree, [finished](auto) { finished(); });
        });
    });

    // After a tree edit there is no text: switching to text writes the tree, so does saving.
    const auto editOnce = [&] { document.editTree([](jsoncore::JSONTree &) { return true; }); };
    editOnce();
    const Measure saveTree = best(runs, [&] {
        return measured([&](std::function<void()> finished) {
            document.save(target, [finished](auto) { finished(); });
        });
    });
    const Measure toText = best(runs, [&] {
        if (document.mode() == EditorMode::text) {
            measured([&](std::function<void()> finished) {
                document.setMode(EditorMode::tree, [finished](auto) { finished(); });
            });
        }
        editOnce();
        return measured([&](std::function<void()> finished) {
            document.setMode(EditorMode::text, [finished](auto) { finished(); });
        });
    });

    // Validation of the typed text, as the window asks for it. Each run starts from another
    // verdict, since an equal one notifies nobody.
    TextValidator validator;
    const auto validated = [&](std::function<TextImagePtr()> source) {
        return measured([&](std::function<void()> finished) {
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection = QObject::connect(
                &validator, &TextValidator::stateChanged, &app, [connection, finished] {
                    QObject::disconnect(*connection);
                    finished();
                });
            validator.validate(std::chrono::milliseconds(0), std::move(source));
        });
    };
    document.setTextBuffer(&buffer);
    const Measure validate = best(runs, [&] {
        validated([] { return makeTextImage(std::make_shared<const std::string>("[")); });
        return validated([&] { return document.currentImage(); });
    });

    // Saving a typed text.
    const Measure saveTyped = best(runs, [&] {
        document.applyRead(opened);
        Measure ignored = measured([&](std::function<void()> finished) {
            document.setMode(EditorMode::text, [finished](auto) { finished(); });
        });
        (void)ignored;
        document.setTextBuffer(&buffer);
        document.setTextBufferEdited(true);
        return measured([&](std::function<void()> finished) {
            document.save(target, [finished](auto) { finished(); });
        });
    });

    std::printf("Document layer on %s (%.1f MB), best of %d runs each\n\n",
        qPrintable(QDir(path).dirName()), mb, runs);
    std::printf("| operation | ms | longest GUI stall ms | compared with | its ms | ratio | target "
                "|\n| --- | ---: | ---: | --- | ---: | ---: | --- |\n");
    std::printf("| open through the host (read, UTF-8 check, parse) | %.1f | %.1f | bare parse | "
                "%.1f | %.2f× | ≤ 1.2× time; stall ≤ 50 ms |\n",
        read.ms, read.stallMs, parseMs, read.ms / parseMs);
    row("save as read (the text's bytes)", saveText, "50 ms", 50, "stall ≤ 50 ms");
    row("save of a typed text", saveTyped, "50 ms", 50, "stall ≤ 50 ms");
    row("save after a tree edit (tree written)", saveTree, "50 ms", 50, "stall ≤ 50 ms");
    row("switch to tree (typed text parsed)", toTree, "50 ms", 50, "stall ≤ 50 ms");
    row("switch to text (tree written)", toText, "50 ms", 50, "stall ≤ 50 ms");
    row("validate the typed text", validate, "one copy of the text", copyMs, "stall ≤ one copy");
    return 0;
}
