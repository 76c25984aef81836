#pragma once

#include <QString>

// Resource paths of the numbered badges and the file-type pictures.
class Res
{
public:
    Res() = delete;

    static QString NumberIcon(int count, bool red);
    // `extension` is a file's last suffix without its dot.
    static QString FileIcon(QString extension);
};
