/*
 * Owns the services a test asks for by bit flags and undoes its change of the settings folder.
 * setUp() goes through reset(), so call setAppFolder() after it, or the folder is lost again.
 */
#include "tests/support/ProcessServices.h"

#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/text/Translator.h"

ProcessServices::ProcessServices(int services, const QString& language)
{
    setUp(services, language);
}

ProcessServices::~ProcessServices()
{
    reset();
}

void ProcessServices::setUp(int services, const QString& language)
{
    reset();
    // The program's own order: the translator first, then the utility object.
    if (services & Translation) {
        m_translator = std::make_unique<Translator>(language);
        m_translator->LoadLanguages();
    }
    if (services & Utilities)
        m_useful = std::make_unique<usefulFunctions>();
}

void ProcessServices::setAppFolder(const QString& folder)
{
    Settings::SetAppFolder(folder);
    m_appFolderSet = true;
}

void ProcessServices::reset()
{
    // A folder that was not set through this object is left as it is.
    if (m_appFolderSet) {
        Settings::SetAppFolder(QString());
        m_appFolderSet = false;
    }
    m_useful.reset();
    m_translator.reset();
}
