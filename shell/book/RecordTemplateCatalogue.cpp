/*
 * Decodes each stored base64 entry into JSON and derives a tool tip and an icon from the fields it
 * lists. The three lists grow together, so one index addresses the same template in texts,
 * descriptions and icons. A second read appends after the first, while plainIcon is simply
 * replaced.
 */
#include "shell/book/RecordTemplateCatalogue.h"

#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/text/Str2.h"
#include "fieldeditors/fields/omField.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <vector>

void RecordTemplateCatalogue::read(const QString& iniPath)
{
    auto iconOf = [](const QList<int>& types) {
        usefulFunctions* uf = usefulFunctions::s_pInstance;
        return uf ? QIcon(uf->MakeTemplateIcon(types)) : QIcon();
    };
    plainIcon = iconOf({Enums::FT_String});
    const QStringList stored = Settings::ReadTemplates(iniPath);
    for (const QString& entry : stored) {
        const QString text = Str2::FromBase64(entry);
        // Text that isn't valid JSON, or has no "data" array, gives an empty array. The entry is
        // still appended with an empty description, which keeps the indexes aligned.
        const QJsonArray data
            = QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("data")).toArray();
        // The field objects serve only to build this entry's description and are deleted when its
        // turn of the loop ends.
        std::vector<std::unique_ptr<omField>> owned;
        QList<int> types;
        QStringList lines;
        for (const QJsonValue& v : data) {
            const QJsonObject element = v.toObject();
            const int type = element.value(QStringLiteral("type")).toInt(0);
            omField* field = omField::createField(Enums::FieldType(type));
            // A type without a field class is left out of both tool tip and icon, though the
            // stored text still contains it.
            if (!field)
                continue;
            owned.emplace_back(field);
            field->header = element.value(QStringLiteral("header")).toString();
            field->color = element.value(QStringLiteral("color")).toString();
            types << type;
            const QString typeName = Str2::FieldType(Enums::FieldType(type));
            // Tool tips render markup: a header is shown as typed.
            lines << (field->header.isEmpty() ? typeName
                                              : field->header.toHtmlEscaped() + QLatin1Char(' ') + typeName);
        }
        descriptions << lines.join(QStringLiteral("<br/>"));
        texts << text;
        icons << iconOf(types);
    }
}
