// schemacheck_bench: the window's schema check on a large file (the 100 MB generated one) in tree
// mode: the GUI thread's longest stall from the request to the status bar showing the verdict,
// against the records schema (bench/schema/records.schema.json, no violations) and against one
// that every record breaks and one that every record's every member breaks (the result's
// delivery, the status bar and the list), and in text mode from the text's validation to the
// check's verdict on the records schema; then how soon a running validation stops once the next
// revision asks for a new one (the stop requested to the validation's return), and what the request
// costs the GUI thread. Run it with QT_QPA_PLATFORM=offscreen. Prints a Markdown table.
//
//   schemacheck_bench [--runs N] big-100M.json
#include "bench_support.h"
#include "document/JSONDocument.h"
#include "document/Preferences.h"
#include "document/SchemaSource.h"
#include "document/TextValidator.h"
#include "platform/PreferenceStore.h"
#include "shell/EditorModel.h"
#include "shell/SchemaViolationsPane.h"
#include "shell/StatusBar.h"

#include <jsoncore/JSONContent.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "document/SchemaCheck.h"

using namespace corvid;

namespace {

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

int main(int argc, char **argv)
{
    bench::DefaultPreferences preferences;
    QApplication app(argc, argv);
    int runs = 5;
    const QStringList rest = bench::takeRuns(app.arguments().mid(1), runs);
    if (rest.isEmpty()) {
        std::fprintf(stderr, "usage: schemacheck_bench [--runs N] big-100M.json\n");
        return 2;
    }
    const QString path = QFileInfo(rest.front()).absoluteFilePath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 2;
    }
    const QByteArray bytes = file.readAll();
    auto content = jsoncore::JSONContent::fromData(bytes.toStdString());
    if (!content || !content->tree()) {
        std::fprintf(stderr, "%s does not parse\n", qPrintable(path));
        return 2;
    }
    const QString records = QStringLiteral(CORVID_BENCH_SCHEMA_DIR "/records.schema.json");
    const QString broken = preferences.path() + QStringLiteral("/every-record.schema.json");
    std::ofstream(broken.toStdString())
        << R"({"properties": {"records": {"items": {"type": "array"}}}})";
    const QString members = preferences.path() + QStringLiteral("/every-member.schema.json");
    std::ofstream(members.toStdString())
        << R"({"properties": {"records": {"items": {"additionalProperties": {"type": "null"}}}}})";

    preferenceStore().setString(
        QString::fromLatin1(Preferences::initialModeKey), QStringLiteral("tree"));
    JSONDocument document(path);
    document.applyRead(std::move(*content));
    EditorModel model(document);
    StatusBar bar(model);
    SchemaViolationsPane pane(model);
    bar.resize(900, 30);
    pane.resize(900, 300);
    bar.show();
    pane.show();
    model.setSchemaListShown(true);

    struct Row
    {
        QString schema;
        const char *name;
        std::vector<double> ms {}, stall {};
        std::size_t violations = 0;
    };
    std::vector<Row> rows {{records, "records schema, valid"},
        {broken, "every record a violation (list shown)"},
        {members, "every member of every record a violation"}};
    for (Row &row : rows) {
        for (int run = 0; run <= runs; ++run) { // the first run compiles the schema: not counted
            const auto result = bench::StallProbe::run([&](std::function<void()> finished) {
                auto connection = std::make_shared<QMetaObject::Connection>();
                *connection = QObject::connect(&model.schemaCheck(), &SchemaCheck::resultChanged,
                    &app, [connection, finished] {
                        QObject::disconnect(*connection);
                        finished();
                    });
                if (run == 0)
                    model.associateSchema(row.schema);
                else
                    model.checkSchema();
            });
            if (run == 0)
                continue;
            row.ms.push_back(result.ms);
            row.stall.push_back(result.stallMs);
        }
        row.violations = model.schemaCheck().result().violations.size();
    }

    // Text mode: the text validator's verdict, then the check, which parses the text itself.
    const auto waitFor = [&](auto signal, const auto *sender) {
        QEventLoop wait;
        QObject::connect(sender, signal, &wait, &QEventLoop::quit);
        wait.exec();
    };
    model.associateSchema(records);
    waitFor(&SchemaCheck::resultChanged, &model.schemaCheck());
    model.setMode(EditorMode::text);
    waitFor(&EditorModel::busyChanged, &model);
    // What the switch left to the event loop is not the check's.
    QEventLoop settling;
    QTimer::singleShot(500, &settling, &QEventLoop::quit);
    settling.exec();
    std::vector<double> textMs, textStall;
    for (int run = 0; run < runs; ++run) {
        const auto result = bench::StallProbe::run([&](std::function<void()> finished) {
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection = QObject::connect(
                &model.schemaCheck(), &SchemaCheck::resultChanged, &app, [connection, finished] {
                    QObject::disconnect(*connection);
                    finished();
                });
            model.validator().validate(
                std::chrono::milliseconds(0), [&] { return document.currentImage(); });
        });
        textMs.push_back(result.ms);
        textStall.push_back(result.stallMs);
    }

    // The next revision's request while a validation runs: how soon the running one returns.
    auto schema = SchemaSource::load(SchemaSource::fileURI(records));
    if (!schema) {
        std::fprintf(stderr, "%s\n", qPrintable(schema.error()));
        return 1;
    }
    const jsoncore::JSONTree &tree = *document.content().tree();
    auto start = std::chrono::steady_clock::now();
    (void)schema->validate(tree);
    const double whole = msSince(start);
    std::vector<double> cancel;
    for (int run = 0; run < runs; ++run) {
        std::stop_source stop;
        std::chrono::steady_clock::time_point returned;
        std::thread worker([&] {
            (void)schema->validate(tree, stop.get_token());
            returned = std::chrono::steady_clock::now();
        });
        // Somewhere along the way, a different place each run.
        std::this_thread::sleep_for(
            std::chrono::duration<double, std::milli>(whole * (run + 1) / (runs + 2)));
        const auto asked = std::chrono::steady_clock::now();
        stop.request_stop();
        worker.join();
        cancel.push_back(std::chrono::duration<double, std::milli>(returned - asked).count());
    }
    // What the next revision's request costs the GUI thread while one runs.
    std::vector<double> request;
    for (int run = 0; run < runs; ++run) {
        model.checkSchema();
        QElapsedTimer clock;
        clock.start();
        model.checkSchema();
        request.push_back(clock.nsecsElapsed() / 1e6);
    }
    QEventLoop settle;
    QObject::connect(&model.schemaCheck(), &SchemaCheck::resultChanged, &settle, &QEventLoop::quit);
    settle.exec();

    std::printf("Schema check in the window, %s (%.0f MB), median of %d runs\n\n",
        qPrintable(QFileInfo(path).fileName()), bytes.size() / 1e6, runs);
    std::printf("| measure | median | worst | target |\n|---|---|---|---|\n");
    for (const Row &row : rows) {
        std::printf("| %s (%zu violations): request to verdict | %.1f ms | %.1f ms | |\n", row.name,
            row.violations, bench::median(row.ms), *std::max_element(row.ms.begin(), row.ms.end()));
        std::printf("| %s: longest GUI-thread stall | %.1f ms | %.1f ms | <= 16 ms |\n", row.name,
            bench::median(row.stall), *std::max_element(row.stall.begin(), row.stall.end()));
    }
    std::printf("| text mode (the text switched to, not typed), records schema: validation to "
                "schema verdict | %.1f ms | %.1f ms | |\n",
        bench::median(textMs), *std::max_element(textMs.begin(), textMs.end()));
    std::printf("| text mode: longest GUI-thread stall | %.1f ms | %.1f ms | <= 16 ms |\n",
        bench::median(textStall), *std::max_element(textStall.begin(), textStall.end()));
    std::printf("| validation alone, records schema | %.1f ms | | |\n", whole);
    std::printf(
        "| running validation stopped by the next revision | %.2f ms | %.2f ms | <= 5 ms |\n",
        bench::median(cancel), *std::max_element(cancel.begin(), cancel.end()));
    std::printf("| the next revision's request on the GUI thread | %.3f ms | %.3f ms | |\n",
        bench::median(request), *std::max_element(request.begin(), request.end()));
    return 0;
}
