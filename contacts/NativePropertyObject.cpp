/*
 * Maps contact property names, their numeric ids and phone and e-mail labels between English and
 * nine other languages, using fixed tables that one shared instance copies into maps on first use.
 * Names and labels are index-aligned across languages, so a translation finds a string's index in
 * one language's row and reads the same index in another. Property names also map by index to ids
 * through a 57-entry list whose last slot, id 29, stands for a custom phone name: free text
 * followed by the language's word for phone. Name-to-id lookups split off a trailing number as a
 * sequence number and retry in English when a non-English language misses; id-to-name lookups
 * append that number again.
 */
#include "contacts/NativePropertyObject.h"

#include <array>
#include <utility>

#include "platform/foundation/Format.h"
#include "platform/foundation/Strings.h"

namespace {

// The property names, in index order, of each language; index-aligned with kPropertyNameIds.
const std::pair<const char*, std::array<const char*, 56>> kPropertyNames[] = {
    {"en",
     {
         "Groupname", "Firstname", "Middlename", "Lastname",
         "FirstnamePhonetic", "LastnamePhonetic", "MiddlenamePhonetic", "Nickname",
         "Prefix", "Suffix", "Jobtitle", "Department",
         "Company", "Birthday", "Note", "Emailaddresses",
         "Addresses", "Phonenumbers", "InstantMessageIDs", "WebsiteURLs",
         "RelatedNames", "AssociatedDates", "SocialProfiles", "Image",
         "Mobile", "iPhone", "WorkPhone", "HomePhone",
         "WorkFax", "HomeFax", "OtherPhone", "Pager",
         "WorkEmailAddress", "HomeEmailAddress", "OtherEmailAddress", "EmailAddress",
         "HomeStreet", "HomeCity", "HomeState", "HomeZIP",
         "HomeCountry", "WorkStreet", "WorkCity", "WorkState",
         "WorkZIP", "WorkCountry", "OtherStreet", "OtherCity",
         "OtherState", "OtherZIP", "OtherCountry", "WebsiteURL",
         "InstantMessageID", "AssociatedDate", "SocialProfile", "RelatedName",
     }},
    {"ja",
     {
         "グループ", "名", "ミドルネーム", "姓",
         "名（フリガナ）", "姓（フリガナ）", "ミドルネーム（フリガナ）", "ニックネーム",
         "敬称（前）", "敬称（後）", "役職", "部署",
         "会社", "誕生日", "メモ", "メール",
         "住所", "電話番号", "インスタントメッセージ", "URL",
         "関連名", "関連日付", "SNSプロフィール", "画像",
         "携帯", "iPhone", "勤務先電話", "自宅電話",
         "勤務先ファクス", "自宅ファクス", "その他の電話", "ポケベル",
         "勤務先メール", "自宅メール", "その他のメール", "電子メールアドレス",
         "番地（自宅）", "市町村（自宅）", "都道府県（自宅）", "郵便番号（自宅）",
         "国（自宅）", "番地（勤務先）", "市町村（勤務先）", "都道府県（勤務先）",
         "郵便番号（勤務先）", "国（勤務先）", "番地（その他）", "市町村（その他）",
         "都道府県（その他）", "郵便番号（その他）", "国（その他）", "Webサイト",
         "インスタントメッセージID", "関連日", "SNS", "関連する人",
     }},
    {"zh-Hant",
     {
         "群組", "名字", "中間名", "姓氏",
         "名字（拼音）", "姓氏（拼音）", "中間名（拼音）", "暱稱",
         "前綴", "後綴", "職稱", "部門",
         "公司", "生日", "備註", "電子郵件地址",
         "地址", "電話號碼", "即時訊息", "網址",
         "相關姓名", "紀念日", "社交檔案", "圖片",
         "行動電話", "iPhone", "公司電話", "住家電話",
         "公司傳真", "住家傳真", "其他電話", "傳呼機",
         "公司電子郵件", "住家電子郵件", "其他電子郵件", "電子郵件",
         "住家街名", "住家市鎮", "住家縣市", "住家郵遞區號",
         "住家國家", "公司街名", "公司市鎮", "公司縣市",
         "公司郵遞區號", "公司國家", "其他街名", "其他市鎮",
         "其他縣市", "其他郵遞區號", "其他國家", "首頁",
         "即時訊息帳號", "日期", "社交帳號", "相關人",
     }},
    {"zh-Hans",
     {
         "群组", "名", "中间名", "姓",
         "名（拼音）", "姓（拼音）", "中间名（拼音）", "昵称",
         "前缀", "后缀", "职位", "部门",
         "公司", "生日", "备注", "电子邮件地址",
         "地址", "电话号码", "即时信息", "网址",
         "关联人", "纪念日", "社交资料", "图像",
         "移动电话", "iPhone", "工作电话", "住宅电话",
         "工作传真", "住宅传真", "其他电话", "传呼",
         "工作电子邮件", "住宅电子邮件", "其他电子邮件", "电子邮件",
         "住宅街道", "住宅城市", "住宅省份", "住宅邮政编码",
         "住宅国家", "工作街道", "工作城市", "工作省份",
         "工作邮政编码", "工作国家", "其他街道", "其他城市",
         "其他省份", "其他邮政编码", "其他国家", "主页",
         "即时信息账号", "日期", "社交账号", "关联姓名",
     }},
    {"de",
     {
         "Gruppen", "Vorname", "Zweiter Vorname", "Nachname",
         "Vorname (phonetisch)", "Nachname (phonetisch)", "Zweiter Vorname (phonetisch)", "Spitzname",
         "Präfix", "Suffix", "Position", "Abteilung",
         "Firma", "Geburtstag", "Notiz", "E-Mail-Adressen",
         "Adressen", "Telefonnummern", "Chat-Kennungen", "Websites",
         "Verwandte Namen", "Jahrestage", "Soziale Profile", "Bild",
         "Mobil", "iPhone", "Telefon Arbeit", "Telefon Privat",
         "Fax, Arbeit", "Fax, Privat", "Telefon Andere", "Pager",
         "Arbeit E-mail-Adresse", "Privat E-mail-Adresse", "Andere E-mail-Adresse", "E-mail-Adresse",
         "Straße Privat", "Ort Privat", "Region Privat", "Postleitzahl Privat",
         "Land Privat", "Straße Arbeit", "Ort Arbeit", "Region Arbeit",
         "Postleitzahl Arbeit", "Land Arbeit", "Straße Andere", "Ort Andere",
         "Region Andere", "Postleitzahl Andere", "Land Andere", "Website",
         "Chat-Kennung", "Jahrestag", "Soziales Profil", "Verwandter Name",
     }},
    {"pt",
     {
         "Groupo", "Nome", "Nome do meio", "Sobrenome",
         "Nome (fonético)", "Sobrenome (fonético)", "Nome do meio (fonético)", "Apelido",
         "Prefixo", "Sufixo", "Cargo", "Departamento",
         "Empresa", "Aniversário", "Nota", "E-mails",
         "Endereços", "Números de telefone", "Mensagens instantâneas", "Sites",
         "Nomes relacionados", "Datas relacionadas", "Perfis sociais", "Imagem",
         "Celular", "iPhone", "Telefone trabalhar", "Telefone residencial",
         "Fax trabalhar", "Fax residencial", "Outro telefone", "Pager",
         "E-mail do trabalho", "E-mail residencial", "Outro e-mail", "E-mail",
         "Rua do endereço residencial", "Cidade do endereço residencial", "Estado do endereço residencial", "CEP do endereço residencial",
         "País do endereço residencial", "Rua do trabalho", "Cidade do trabalho", "Estado do trabalho",
         "CEP do trabalho", "País do trabalho", "Outra rua", "Outra cidade",
         "Outro estado", "Outro CEP", "Outro país", "Site",
         "Mensagem instantânea", "Data relacionada", "Perfil social", "Nome relacionado",
     }},
    {"es",
     {
         "Grupo", "Nombre", "Segundo nombre", "Apellidos",
         "Nombre (fonético)", "Apellidos (fonético)", "Segundo nombre (fonético)", "Apodo",
         "Prefijo", "Sufijo", "Cargo", "Departamento",
         "Empresa", "Cumpleaños", "Nota", "Correos electrónicos",
         "Direcciones", "Números de teléfono", "Mensajería instantánea", "Sitios web",
         "Nombres relacionados", "Fechas señaladas", "Perfiles sociales", "Imagen",
         "Móvil", "iPhone", "Teléfono del trabajo", "Teléfono de casa",
         "Fax del trabajo", "Fax de casa", "Otro teléfono", "Busca",
         "Correo electrónico del trabajo", "Correo electrónico de casa", "Otro correo electrónico", "Correo electrónico",
         "Calle del domicilio", "Ciudad del domicilio", "Provincia del domicilio", "Código postal del domicilio",
         "País del domicilio", "Calle del trabajo", "Ciudad del trabajo", "Provincia del trabajo",
         "Código postal del trabajo", "País del trabajo", "Otra calle", "Otra ciudad",
         "Otra provincia", "Otro código postal", "Otro país", "Sitio web",
         "Cuenta de mensajería", "Fecha señalada", "Perfil social", "Nombre relacionado",
     }},
    {"ru",
     {
         "Группы", "Имя", "Отчество", "Фамилия",
         "Имя (фонетически)", "Фамилия (фонетически)", "Отчество (фонетически)", "Псевдоним",
         "Префикс", "Суффикс", "Должность", "Отдел",
         "Компания", "День рождения", "Заметка", "Адреса электронной почты",
         "Адреса", "Телефоны", "Мгновенные сообщения", "Веб-сайты",
         "Связанные имена", "Памятные даты", "Профили соцсетей", "Изображение",
         "Сотовый", "iPhone", "Рабочий телефон", "Домашний телефон",
         "Рабочий факс", "Домашний факс", "Другой телефон", "Пейджер",
         "Рабочий адрес электронной почты", "Домашний адрес электронной почты", "Другой адрес электронной почты", "Адрес электронной почты",
         "Улица домадрес", "Город домадрес", "Область домадрес", "Индекс домадрес",
         "Страна домадрес", "Улица рабадрес", "Город рабадрес", "Область рабадрес",
         "Индекс рабадрес", "Страна рабадрес", "Улица другой адрес", "Город другой адрес",
         "Область другой адрес", "Индекс другой адрес", "Страна другой адрес", "Веб-сайт",
         "Мгновенное сообщение", "Памятная дата", "Профиль соцсети", "Связанное имя",
     }},
    {"fr",
     {
         "Groupe", "Prénom", "Deuxième prénom", "Nom",
         "Prénom (phonétique)", "Nom (phonétique)", "Deuxième prénom (phonétique)", "Surnom",
         "Préfixe", "Suffixe", "Fonction", "Service",
         "Société", "Anniversaire", "Note", "Courriels",
         "Adresses", "Numéros de téléphone", "Identifiants de messagerie", "Sites web",
         "Noms associés", "Dates associées", "Profils sociaux", "Image",
         "Mobile", "iPhone", "Téléphone Bureau", "Téléphone Domicile",
         "Fax Bureau", "Fax Domicile", "Autre téléphone", "Bipeur",
         "Adresse électronique (Bureau)", "Adresse électronique (Domicile)", "Adresse électronique (Autre)", "Adresses Électroniques ",
         "Rue (Domicile)", "Ville (Domicile)", "Région (Domicile)", "Code Postal (Domicile)",
         "Pays (Domicile)", "Rue (Bureau)", "Ville (Bureau)", "Région (Bureau)",
         "Code Postal (Bureau)", "Pays (Bureau)", "Rue (Autre)", "Ville (Autre)",
         "Région (Autre)", "Code Postal (Autre)", "Pays (Autre)", "Site web",
         "Identifiant de messagerie", "Date associée", "Profil social", "Nom associé",
     }},
    {"it",
     {
         "Gruppi", "Nome", "Secondo nome", "Cognome",
         "Nome (fonetico)", "Cognome (fonetico)", "Secondo nome (fonetico)", "Soprannome",
         "Prefisso", "Suffisso", "Qualifica", "Reparto",
         "Azienda", "Compleanno", "Nota", "Indirizzi E-mail",
         "Indirizzi", "Numeri di telefono", "Messaggistica istantanea", "Siti web",
         "Nomi correlati", "Date correlate", "Profili social", "Immagine",
         "Cellulare", "iPhone", "Telefono Ufficio ", "Telefono Casa",
         "Fax Ufficio", "Fax Casa", "Altro telefono", "Cercapersone",
         "E-mail Ufficio", "E-mail Casa", "Altra E-mail", "Indirizzo E-mail",
         "Via (casa)", "Città (casa)", "Provincia (casa)", "CAP (casa)",
         "Paese (casa)", "Via (ufficio)", "Città (ufficio)", "Provincia (ufficio)",
         "CAP (ufficio)", "Paese (ufficio)", "Via (altro)", "Città (altro)",
         "Provincia (altro)", "CAP (altro)", "Paese (altro)", "Sito web",
         "Account messaggistica", "Data correlata", "Profilo social", "Nome correlato",
     }},
};

// Phone and e-mail labels of each language, index-aligned across languages.
const std::pair<const char*, std::array<const char*, 29>> kLabels[] = {
    {"en",
     {
         "Work", "Home", "Other", "Anniversary", "Mobile",
         "iPhone", "Main", "Homefax", "Workfax", "Pager",
         "Homepage", "Father", "Mother", "Parent", "Brother",
         "Sister", "Child", "Friend", "Spouse", "Partner",
         "Assistant", "Manager", "Service", "Street", "City",
         "Zip", "State", "Country", "CountryCode",
     }},
    {"ja",
     {
         "勤務先", "自宅", "その他", "記念日", "携帯",
         "iPhone", "主番号", "自宅ファクス", "勤務先ファクス", "ポケベル",
         "Web", "父", "母", "親", "兄弟",
         "姉妹", "子供", "友人", "配偶者", "パートナー",
         "アシスタント", "マネージャー", "サービス", "番地", "市町村",
         "郵便番号", "都道府県", "国", "国コード",
     }},
    {"zh-Hant",
     {
         "公司", "住家", "其他", "紀念日", "行動電話",
         "iPhone", "主要", "家用傳真", "公司傳真", "傳呼機",
         "首頁", "爸爸", "媽媽", "父母", "兄弟",
         "妹妹", "小孩", "朋友", "配偶", "伴侶",
         "助理", "經歷", "服務", "街名", "市鎮",
         "郵遞區號", "縣市", "國家", "國家代碼",
     }},
    {"zh-Hans",
     {
         "工作", "住宅", "其他", "周年", "移动电话",
         "iPhone", "主要", "住宅传真", "工作传真", "传呼",
         "首页", "父亲", "母亲", "父母", "兄弟",
         "姐妹", "子女", "朋友", "配偶", "搭档",
         "助理", "上司", "服务", "街道", "城市",
         "邮政编码", "省份", "国家", "国家代码",
     }},
    {"de",
     {
         "Arbeit", "Privat", "Andere", "Jahrestag", "Mobil",
         "iPhone", "Zentrale", "FaxPrivat ", "FaxArbeit ", "Pager",
         "HomePage", "Vater", "Mutter", "Elternteil", "Bruder",
         "Schwester", "Kind", "Kontakt", "Ehepartner", "Partner",
         "Assistant", "Manager", "Service", "Straße", "Ort",
         "Postleitzahl", "Region", "Land", "Landesvorwahl",
     }},
    {"pt",
     {
         "Trabalho", "Casa", "Outro", "Aniversário", "Celular",
         "iPhone", "Principal", "FaxResidencial", "FaxTrabalhar", "Pager",
         "HomePage", "Pai", "Mãe", "Mãe/Pai", "Irmão",
         "Irmã", "Filho", "Amigo", "Cônjuge", "Parceiro",
         "Assistente", "Gerente", "Service", "Rua", "Cidade",
         "CEP", "Estado", "País", "Código_do_país",
     }},
    {"es",
     {
         "Trabajo", "Casa", "Otro", "Aniversario", "Móvil",
         "iPhone", "Principal", "FaxCasa", "FaxTrabajo", "Busca",
         "PáginaWeb", "Padre", "Madre", "Padres", "Hermano",
         "Hermana", "Hijo(a)", "Amigo", "Cónyuge", "Pareja",
         "Asistente", "Jefe", "Servicio", "Calle", "Ciudad",
         "Código_postal", "Provincia", "País", "Código_del_país",
     }},
    {"ru",
     {
         "Рабочий", "Домашний", "Другой", "Юбилей", "Сотовый",
         "iPhone", "Основной", "Дом.факс", "Раб.факс", "Пейджер",
         "Веб-Сайт", "Отец", "Мать", "Родитель", "Брат",
         "Сестра", "Ребенок", "Друг", "Супруга", "Партнер",
         "Ассистент", "Менеджер", "Служба", "Улица", "Город",
         "Почтовый_Индекс", "Область", "Страна", "Код_Страны",
     }},
    {"fr",
     {
         "Bureau", "Domicile", "Autre", "Anniversaire", "Mobile",
         "iPhone", "Principal", "FaxDomicile", "FaxBureau", "Bipeur",
         "SiteWeb", "Père", "Mère", "Parent", "Frère",
         "Sœur", "Enfant", "Ami", "Conjoint", "Partenaire",
         "Assistant", "Directeur", "Service", "Rue", "Ville",
         "Code_Postal", "Région", "Pays", "Code_Du_Pays",
     }},
    {"it",
     {
         "Ufficio", "Casa", "Altro", "Anniversario", "Celllulare",
         "iPhone", "Principale", "FaxCasa", "FaxUfficio", "Cercapers",
         "HomePage", "Padre", "Madre", "Genitore", "Fratello",
         "Sorella", "Figlio(a)", "Amico(a)", "Coniuge", "Partner",
         "Assistente", "Manager", "Servizio", "Via", "Città",
         "CAP", "Provincia", "Paese", "Prefisso_Internazionale",
     }},
};

// The word for "phone" that ends a custom phone name.
const std::pair<const char*, const char*> kPhoneSuffixes[] = {
    {"en", "Phone"},
    {"ja", "電話"},
    {"zh-Hant", "電話"},
    {"zh-Hans", "电话"},
    {"de", "Telefon"},
    {"pt", "Telefone"},
    {"es", "Teléfono"},
    {"ru", "Телефон"},
    {"fr", "Téléphone "},
    {"it", "Telefono"},
};

// The property id at each index; index 56, the custom phone, has no name.
constexpr std::array<std::int32_t, 57> kPropertyNameIds = {
    0, 1, 2, 3, 4, 6, 5, 7, 8, 9, 12, 11,
    10, 56, 57, 14, 15, 13, 16, 17, 19, 18, 20, 58,
    21, 22, 23, 24, 25, 26, 27, 28, 30, 31, 32, 30,
    41, 42, 43, 44, 45, 36, 37, 38, 39, 40, 46, 47,
    48, 49, 50, 52, 51, 53, 54, 55, 29,
};

// nativeProperty and propertyNameID bind their fallback language to this by reference, so it has
// to outlive every call rather than be a temporary. It is also the key of the English label row
// read by nativeLabel and englishLabel.
const std::string kEnglish = "en";

// A table name as the lookup compares it: trimmed of blanks and tabs, and
// without its blanks, "_", "/", "(", ")", ":" and ".".
std::string cleaned(const std::string& name) {
    // Trimming and then stripping the listed characters turns "Vorname (phonetisch)" into
    // "Vornamephonetisch", and "Fax, Arbeit" into "Fax,Arbeit", because the comma is not in the
    // list. Only the table side is cleaned; nativeProperty compares the caller's name as given, so
    // a name must already be in this squeezed form to match.
    std::string out = pf::trim(name, pf::CharacterSet::Whitespace);
    for (const char* c : {" ", "_", "/", "(", ")", ":", "."}) out = pf::replaceAll(out, c, "");
    return out;
}

// Counts UTF-16 code units by asking for the UTF-16 offset of the end byte, so the length agrees
// with the offsets substringUtf16 takes. For example, "電話" is six UTF-8 bytes but two units.
std::size_t utf16Length(const std::string& text) { return pf::utf16OffsetOfByte(text, text.size()); }

}  // namespace

// A function-local static is built on the first call, and C++ runs that initialisation once even
// when threads reach it together.
const NativePropertyObject& NativePropertyObject::shared() {
    static const NativePropertyObject instance;
    return instance;
}

// Each language's fixed-length row, 56 names or 29 labels, becomes a vector keyed by its language
// code, keeping every language aligned index for index. The id list takes all 57 entries, one more
// than any name row, so its last id has no name in any language.
NativePropertyObject::NativePropertyObject() {
    for (const auto& [language, list] : kPropertyNames) nativeProperties_[language].assign(list.begin(), list.end());
    for (const auto& [language, list] : kLabels) nativeLabels_[language].assign(list.begin(), list.end());
    propertyNameIDs_.assign(kPropertyNameIds.begin(), kPropertyNameIds.end());
    for (const auto& [language, suffix] : kPhoneSuffixes) nativePhoneSuffixes_[language] = suffix;
}

bool NativePropertyObject::isCustomProperty(const std::string& name, const std::string& language,
                                            std::int32_t& propertyNameID, std::string& customValue) const {
    // Only the entry whose key equals the language, ignoring case, goes on to the suffix test. A
    // language absent from the table matches no entry, so nothing is a custom phone in it.
    for (const auto& [key, suffix] : nativePhoneSuffixes_) {
        if (!pf::equalsIgnoringCase(key, language)) continue;
        // Lengths and offsets are counted in UTF-16 units so the suffix is cut on character
        // boundaries in every script. For example, in English "CarPhone" is 8 units and "Phone" is
        // 5, so the tail from offset 3 is "Phone" and the custom value is "Car".
        const std::size_t nameLength = utf16Length(name);
        const std::size_t suffixLength = utf16Length(suffix);
        // A name shorter than the suffix cannot end with it; this also rejects an empty name.
        if (nameLength < suffixLength) continue;
        const std::string tail = pf::substringUtf16(name, nameLength - suffixLength, suffixLength);
        if (!pf::equalsIgnoringCase(tail, suffix)) continue;
        propertyNameID = kCustomPhoneId;
        // The leading part is trimmed, so "Car Phone" also gives "Car". A name that is only the
        // suffix gives an empty custom value.
        customValue = pf::trim(pf::substringUtf16(name, 0, nameLength - suffixLength), pf::CharacterSet::Whitespace);
        return true;
    }
    return false;
}

bool NativePropertyObject::isCustomPropertyNameID(std::int32_t propertyNameID, const std::string& language,
                                                  std::string& nativePropertyName, const std::string& customValue,
                                                  int seqNo) const {
    // Any id other than the custom phone id is refused, and nativePropertyName is left untouched.
    if (propertyNameID != kCustomPhoneId) return false;
    for (const auto& [key, suffix] : nativePhoneSuffixes_) {
        if (!pf::equalsIgnoringCase(key, language)) continue;
        // The suffix follows the custom value with no space, and the number is added only from 2
        // up. So "Car" with seqNo 3 gives "CarPhone3", while seqNo 0 or 1 gives "CarPhone". A
        // language with no suffix entry falls through to false.
        nativePropertyName = seqNo >= 2 ? pf::format("%@%@%d", customValue, suffix, seqNo)
                                        : pf::format("%@%@", customValue, suffix);
        return true;
    }
    return false;
}

int NativePropertyObject::nativeProperty(const std::string& name, const std::string& language,
                                         std::int32_t& propertyNameID, std::string& customValue, int& seqNo) const {
    // A language missing from the table falls back to English in two ways: lang switches so the
    // custom-phone rule uses the English suffix, and names switches to the English row. find
    // compares exactly, so a code in other case, such as "JA", counts as missing.
    auto names = nativeProperties_.find(language);
    const std::string& lang = names == nativeProperties_.end() ? kEnglish : language;
    if (names == nativeProperties_.end()) names = nativeProperties_.find(kEnglish);
    // An empty name returns before seqNo is reset, so seqNo keeps the caller's value in that case.
    if (name.empty()) return -1;

    seqNo = 0;
    std::string base = name;
    // For example, "Mobile12" is scanned back from the end to offset 6, giving seqNo 12 and base
    // "Mobile". A name without a trailing digit keeps seqNo 0 and uses the whole name as its base.
    if (name.back() >= '0' && name.back() <= '9') {
        std::size_t start = name.size();
        while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
        seqNo = pf::intValue(std::string_view(name).substr(start));
        base = name.substr(0, start);
    }
    const std::vector<std::string>& list = names->second;
    // This is a linear scan where the first match wins, and the id comes from the same index of
    // propertyNameIDs_. For example, "workphone" matches "WorkPhone" at index 26 and gives id 23;
    // customValue is not touched on a table match.
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (pf::equalsIgnoringCase(base, cleaned(list[i]))) {
            propertyNameID = propertyNameIDs_[i];
            return 0;
        }
    }
    // The table is tried before the custom rule, so in English "WorkPhone" gets its table id
    // instead of being read as a custom phone with value "Work".
    if (isCustomProperty(base, lang, propertyNameID, customValue)) return 0;
    // The recursive call runs with lang set to English, so it cannot retry again; there is at most
    // one extra pass.
    if (lang != kEnglish) {
        // The English pass sees the base name alone; the number read here
        // stays the name's.
        const int number = seqNo;
        const int result = nativeProperty(base, kEnglish, propertyNameID, customValue, seqNo);
        // Only a success restores the number. After a miss, seqNo holds what the retry left, which
        // is 0 whenever base is non-empty.
        if (result == 0) seqNo = number;
        return result;
    }
    // English, or a language that fell back to it, has no further table to try.
    return -1;
}

int NativePropertyObject::propertyNameID(std::int32_t propertyNameID, const std::string& language,
                                         std::string& nativePropertyName, const std::string& customValue,
                                         int seqNo) const {
    // This uses the same fallback as nativeProperty: an unknown language reads the English row and
    // uses the English word for phone.
    auto names = nativeProperties_.find(language);
    const std::string& lang = names == nativeProperties_.end() ? kEnglish : language;
    if (names == nativeProperties_.end()) names = nativeProperties_.find(kEnglish);
    std::size_t index = 0;
    while (index < propertyNameIDs_.size() && propertyNameIDs_[index] != propertyNameID) ++index;
    if (index == propertyNameIDs_.size()) return -1;
    const std::vector<std::string>& list = names->second;
    // Only the last index, 56, lies past the 56 names. Its id is the custom phone id, so the name
    // is built from the caller's customValue instead.
    if (index >= list.size())
        return isCustomPropertyNameID(propertyNameID, lang, nativePropertyName, customValue, seqNo) ? 0 : -1;
    // For example, id 23 in English is index 26, "WorkPhone", which becomes "WorkPhone2" with
    // seqNo 2 and stays "WorkPhone" with 0 or 1. The table name comes back as stored, with blanks
    // and punctuation included.
    nativePropertyName = seqNo >= 2 ? pf::format("%@%d", list[index], seqNo) : list[index];
    return 0;
}

int NativePropertyObject::nativeLabel(const std::string& label, const std::string& language,
                                      std::string& englishLabelName) const {
    englishLabelName = label;
    // English codes return the label unchanged without a lookup. This test ignores case, unlike
    // the map find below, so "EN" is caught here as well.
    if (pf::equalsIgnoringCase(language, "en") || pf::equalsIgnoringCase(language, "en-GB")) return 0;
    auto native = nativeLabels_.find(language);
    // An unsupported language is not an error: the label passes through unchanged and 0 is
    // returned.
    if (native == nativeLabels_.end()) return 0;
    // at() finds its row here because the constructor always adds an "en" row.
    const std::vector<std::string>& english = nativeLabels_.at(kEnglish);
    // The first case-insensitive match decides, and the same index in the English row gives the
    // result. For example, in "de" "Privat" is index 1 and becomes "Home". A miss returns -1 with
    // englishLabelName still holding the input label.
    for (std::size_t i = 0; i < native->second.size(); ++i) {
        if (pf::equalsIgnoringCase(native->second[i], label)) {
            englishLabelName = english[i];
            return 0;
        }
    }
    return -1;
}

int NativePropertyObject::englishLabel(const std::string& label, const std::string& language,
                                       std::string& nativeLabelName) const {
    nativeLabelName = label;
    if (pf::equalsIgnoringCase(language, "en") || pf::equalsIgnoringCase(language, "en-GB")) return 0;
    auto native = nativeLabels_.find(language);
    if (native == nativeLabels_.end()) return 0;
    const std::vector<std::string>& english = nativeLabels_.at(kEnglish);
    // The reverse lookup scans the English row and reads the same index of the native row. For
    // example, "Home" in "fr" becomes "Domicile"; a miss returns -1 with the label given back
    // unchanged.
    for (std::size_t i = 0; i < english.size(); ++i) {
        if (pf::equalsIgnoringCase(english[i], label)) {
            nativeLabelName = native->second[i];
            return 0;
        }
    }
    return -1;
}
