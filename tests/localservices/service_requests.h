#pragma once

#include "tests/localservices/service_process.h"
#include "tests/support/test_env.h"

#include <QStringList>

#include <string>
#include <vector>

// Recordings made with sox and sent to the real service, as the tests that
// compare its answers send them.
namespace parlavent::test {

// sox's FLAC of the inputs in the workspace, with the effects after the
// output's name; its bytes.
std::string Flac(ScopedWorkspace &ws, const QStringList &inputs,
                 const QString &name, const QStringList &effects = {});

// "<status> <body>" of a recognition, or "no answer: <why>".
std::string Recognize(const ServiceProcess &service, const std::string &flac);

// `recording` sent to the service, again after `other`, then at the same
// time as the rest of `together` (each on a connection of its own): every
// answer to it is `reference` (its first answer when reference is empty,
// which must be a 200), and recordings sent together that are the same get
// the same answer. `label` names the service in failures.
void ExpectTheSameAnswerWhateverCameBefore(
    const ServiceProcess &service, const std::string &recording,
    const std::string &other, const std::vector<std::string> &together,
    std::string &reference, const std::string &label);

} // namespace parlavent::test
