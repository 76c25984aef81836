#pragma once

#include <QObject>
#include <QString>

class OptimizerHost;

// Purges a book of its hidden records (when asked) and compacts its file,
// on a connection of its own ("db_opt"), under the host's progress overlay.
class DBOptimizer : public QObject
{
    Q_OBJECT
public:
    // The main window passes itself twice: as the host and as the parent.
    DBOptimizer(OptimizerHost* window, QObject* parent);

    // True when the file was compacted (and purged first when asked).
    bool OptimizeDatabase(QString bookName, bool removeHidden);

private:
    OptimizerHost* m_window;
};
