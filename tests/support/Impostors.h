#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <vector>

// Processes started under the names of known applications: copies of ordinary programs, so
// that /proc shows the application's binary.
class Impostors {
public:
    static constexpr int waitMs = 20000;

    ~Impostors() {
        for (const auto& process : processes_) {
            process->kill();
            process->waitForFinished(waitMs);
        }
    }

    // Starts `program` copied under `name`; returns its process id, 0 when it did not start.
    qint64 start(const QString& name, const QString& program, const QStringList& arguments,
                 const QString& input = {}) {
        const QString copy = folder_.filePath(name);
        if (!QFile::exists(copy) && !QFile::copy(program, copy)) {
            ADD_FAILURE() << "cannot copy " << program.toStdString();
            return 0;
        }
        return run(copy, arguments, input);
    }

    // Starts the program at `path` as it is.
    qint64 run(const QString& path, const QStringList& arguments, const QString& input = {}) {
        auto process = std::make_unique<QProcess>();
        process->setStandardOutputFile(QProcess::nullDevice());
        if (!input.isEmpty()) {
            process->setStandardInputFile(input);
        }
        process->start(path, arguments);
        if (!process->waitForStarted(waitMs)) {
            ADD_FAILURE() << path.toStdString() << " did not start";
            return 0;
        }
        const qint64 id = process->processId();
        processes_.push_back(std::move(process));
        return id;
    }

    QString path(const QString& name) const { return folder_.filePath(name); }

private:
    QTemporaryDir folder_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};
