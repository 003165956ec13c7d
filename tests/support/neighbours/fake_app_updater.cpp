/*
 * Records each start under the subject "appUpdater" and updates nothing.
 */
#include "support/neighbours/fake_app_updater.h"

namespace tovrane::test {

FakeAppUpdater::FakeAppUpdater() : CallRecorder("appUpdater") {}

void FakeAppUpdater::start() { record("start"); }

}  // namespace tovrane::test
