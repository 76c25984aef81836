#pragma once

#include "core/app/usefulFunctions.h"
#include "core/text/Translator.h"

#include <QString>

#include <memory>

// The process-wide services a suite runs against, set up and taken down in
// one call each: the translator with its tables loaded, the utility object,
// and the application folder in which the global settings are kept. Taking
// them down leaves no singleton behind and the application folder at its
// default, so that the next set-up in the same process starts from nothing.
class ProcessServices
{
public:
    enum Service {
        Translation = 0x1, // the translator, its tables loaded
        Utilities = 0x2, // the utility object
        All = Translation | Utilities,
    };

    ProcessServices() = default;
    // Sets up at once, for a test or helper that holds the object on its stack.
    explicit ProcessServices(int services, const QString& language = QStringLiteral("en"));
    ~ProcessServices();
    ProcessServices(const ProcessServices&) = delete;
    ProcessServices& operator=(const ProcessServices&) = delete;

    // Builds the services asked for; earlier ones are taken down first.
    void setUp(int services = All, const QString& language = QStringLiteral("en"));
    // Points the global settings at `folder` (a temporary folder of the test;
    // the empty text for the executable's folder) until the next reset.
    void setAppFolder(const QString& folder);
    // Takes every service down, in the reverse order of their set-up.
    void reset();

    bool isUp() const { return m_translator || m_useful; }
    usefulFunctions& useful() const { return *m_useful; }
    Translator& translator() const { return *m_translator; }

private:
    std::unique_ptr<Translator> m_translator;
    std::unique_ptr<usefulFunctions> m_useful;
    bool m_appFolderSet = false;
};
