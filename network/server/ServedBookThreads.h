#pragma once

class QObject;
class QThread;

// The threads of the started served books, by manager. A stop is asked of a
// manager through its slot preparingToDie, queued into its thread; the
// manager is expected to end its thread's event loop when it is done. A
// manager leaves the list in its destructor, under the list's lock, so that
// no stop is ever asked of one being deleted.
namespace ServedBookThreads {

void Add(QObject* manager, QThread* thread);
void Remove(QObject* manager);

// Asks the manager to stop and waits at most limitMs for its thread to end;
// true when it ended or was not running.
bool Stop(QObject* manager, int limitMs);
// Asks the manager to stop without waiting; false when it was not running.
bool RequestStop(QObject* manager);
// Stop for every manager listed whose thread runs, within one limit.
bool StopAll(int limitMs);

} // namespace ServedBookThreads
