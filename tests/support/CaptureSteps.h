#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>

#include "core/Dededada.h"
#include "core/Phase.h"
#include "fakes/FakeScreenCapture.h"
#include "support/Await.h"

// Starting and stopping a recording on a model fixture (`Base`: one with `model` and the fake
// `capture`), signed in as `user`.
template <class Base>
struct CaptureSteps : Base {
    FakeCaptureStream& stream() { return *this->capture->last; }
    void start() { test::await(this->model->start()); }
    void stop() { test::await(this->model->stop()); }
    void startRecording() {
        start();
        ASSERT_EQ(this->model->phase(), Phase::recording) << this->model->message().toStdString();
    }
    QStringList queueFiles() {
        return QDir(this->model->queue().queueFolder()).entryList({"*.json"}, QDir::Files);
    }
};
