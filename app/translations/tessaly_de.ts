<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>TOpenDialog</name>
    <message>
        <source>Video files (*.avi;*.mpeg;*.mpg;*.wmv;*.qt;*.mpm;*.mpv;*.mpa;*.mov;*.dvr-ms;*.mp3;*.ac3;*.aac;*.m4a)</source>
        <translation>Videodateien (*.avi;*.mpeg;*.mpg;*.wmv;*.qt;*.mpm;*.mpv;*.mpa;*.mov;*.dvr-ms;*.mp3;*.ac3;*.aac;*.m4a)</translation>
    </message>
    <message>
        <source>AVI files (*.avi)</source>
        <translation>AVI-Dateien (*.avi)</translation>
    </message>
    <message>
        <source>MPEG files (*.mpeg;*.mpg;*.mpm;*.mpv;*.mpa)</source>
        <translation>MPEG-Dateien (*.mpeg;*.mpg;*.mpm;*.mpv;*.mpa)</translation>
    </message>
    <message>
        <source>WMV files (*.wmv;*.asf;*.wma)</source>
        <translation>WMV-Dateien (*.wmv;*.asf;*.wma)</translation>
    </message>
    <message>
        <source>Quick Time files (*.qt;*.mov)</source>
        <translation>QuickTime-Dateien (*.qt;*.mov)</translation>
    </message>
    <message>
        <source>MPEG-4 files (*.mp4;*.3gp;*.3g2)</source>
        <translation>MPEG-4-Dateien (*.mp4;*.3gp;*.3g2)</translation>
    </message>
    <message>
        <source>VOB files (*.vob)</source>
        <translation>VOB-Dateien (*.vob)</translation>
    </message>
    <message>
        <source>Microsoft Recorded TV Show (*.dvr-ms)</source>
        <translation>Microsoft-TV-Aufzeichnung (*.dvr-ms)</translation>
    </message>
    <message>
        <source>Audio files (*.mp3;*.ac3;*.aac;*.m4a)</source>
        <translation>Audiodateien (*.mp3;*.ac3;*.aac;*.m4a)</translation>
    </message>
    <message>
        <source>All media files</source>
        <translation>Alle Mediendateien</translation>
    </message>
    <message>
        <source>Matroska files (*.mkv;*.mka)</source>
        <translation>Matroska-Dateien (*.mkv;*.mka)</translation>
    </message>
    <message>
        <source>WebM files (*.webm)</source>
        <translation>WebM-Dateien (*.webm)</translation>
    </message>
    <message>
        <source>MPEG-TS/M2TS files (*.ts;*.m2ts;*.mts)</source>
        <translation>MPEG-TS/M2TS-Dateien (*.ts;*.m2ts;*.mts)</translation>
    </message>
    <message>
        <source>3GP files (*.3gp;*.3g2)</source>
        <translation>3GP-Dateien (*.3gp;*.3g2)</translation>
    </message>
    <message>
        <source>Flash Video files (*.flv)</source>
        <translation>Flash-Video-Dateien (*.flv)</translation>
    </message>
    <message>
        <source>FLAC files (*.flac)</source>
        <translation>FLAC-Dateien (*.flac)</translation>
    </message>
    <message>
        <source>Opus files (*.opus)</source>
        <translation>Opus-Dateien (*.opus)</translation>
    </message>
    <message>
        <source>Ogg files (*.ogg;*.oga;*.ogv)</source>
        <translation>Ogg-Dateien (*.ogg;*.oga;*.ogv)</translation>
    </message>
    <message>
        <source>WAV files (*.wav)</source>
        <translation>WAV-Dateien (*.wav)</translation>
    </message>
    <message>
        <source>M4A/AAC files (*.m4a;*.aac)</source>
        <translation>M4A/AAC-Dateien (*.m4a;*.aac)</translation>
    </message>
    <message>
        <source>MP3 files (*.mp3)</source>
        <translation>MP3-Dateien (*.mp3)</translation>
    </message>
    <message>
        <source>All files (*.*)</source>
        <translation>Alle Dateien (*.*)</translation>
    </message>
</context>
<context>
    <name>TQueueStore</name>
    <message>
        <source>The queue %1 is in use by another Tessaly window: this window&apos;s list is not kept.</source>
        <translation>Die Warteschlange %1 wird von einem anderen Tessaly-Fenster verwendet: Die Liste dieses Fensters wird nicht gespeichert.</translation>
    </message>
    <message>
        <source>The queue of the last session cannot be read:
%1</source>
        <translation>Die Warteschlange der letzten Sitzung kann nicht gelesen werden:
%1</translation>
    </message>
    <message>
        <source>The queue cannot be kept for the next start:
%1</source>
        <translation>Die Warteschlange kann nicht für den nächsten Start gespeichert werden:
%1</translation>
    </message>
</context>
<context>
    <name>TRunReporter</name>
    <message>
        <source>file converted</source>
        <translation>Datei konvertiert</translation>
    </message>
    <message>
        <source>files converted</source>
        <translation>Dateien konvertiert</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>fehlgeschlagen</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>abgebrochen</translation>
    </message>
    <message>
        <source>Conversion finished</source>
        <translation>Konvertierung abgeschlossen</translation>
    </message>
    <message>
        <source>, time left: %1</source>
        <translation>, verbleibende Zeit: %1</translation>
    </message>
    <message>
        <source>Paused, overall progress: %1%</source>
        <translation>Pausiert, Gesamtfortschritt: %1 %</translation>
    </message>
    <message>
        <source>%1: %2 of %3 files converted</source>
        <translation>%1: %2 von %3 Dateien konvertiert</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Abgebrochen</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Overall progress: %1%</source>
        <translation>Gesamtfortschritt: %1 %</translation>
    </message>
    <message>
        <source>Converting videos</source>
        <translation>Videos werden konvertiert</translation>
    </message>
</context>
<context>
    <name>TfrmConvertOptionsLogic</name>
    <message>
        <source>Select Output Folder</source>
        <translation>Ausgabeordner wählen</translation>
    </message>
    <message>
        <source>Output folder cannot be located in CD-ROM.</source>
        <translation>Der Ausgabeordner kann nicht auf einer CD-ROM liegen.</translation>
    </message>
    <message>
        <source>Input folder is located in CD-ROM, please select output folder.</source>
        <translation>Der Eingabeordner liegt auf einer CD-ROM, bitte wählen Sie einen Ausgabeordner.</translation>
    </message>
    <message>
        <source>Mono</source>
        <translation>Mono</translation>
    </message>
    <message>
        <source>Stereo</source>
        <translation>Stereo</translation>
    </message>
    <message>
        <source>Best</source>
        <translation>Höchste</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Hoch</translation>
    </message>
    <message>
        <source>Standard</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>Small</source>
        <translation>Klein</translation>
    </message>
    <message>
        <source>Same as source file</source>
        <translation>Wie die Quelldatei</translation>
    </message>
</context>
<context>
    <name>tessaly::TJobListModel</name>
    <message>
        <source>Queued</source>
        <translation>Wartend</translation>
    </message>
    <message>
        <source>Converting</source>
        <translation>Wird konvertiert</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Fehlgeschlagen</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Abgebrochen</translation>
    </message>
    <message>
        <source>Skipped</source>
        <translation>Übersprungen</translation>
    </message>
    <message>
        <source>Done with warnings</source>
        <translation>Fertig mit Warnungen</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Pausiert</translation>
    </message>
    <message>
        <source>Input File</source>
        <translation>Eingabedatei</translation>
    </message>
    <message>
        <source>Total Time</source>
        <translation>Gesamtdauer</translation>
    </message>
    <message>
        <source>Source Size</source>
        <translation>Quellgröße</translation>
    </message>
    <message>
        <source>Output File</source>
        <translation>Ausgabedatei</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>Current Time</source>
        <translation>Aktuelle Zeit</translation>
    </message>
    <message>
        <source>Output Size</source>
        <translation>Ausgabegröße</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>The file to convert</source>
        <translation>Die zu konvertierende Datei</translation>
    </message>
    <message>
        <source>How long the source plays</source>
        <translation>Die Spieldauer der Quelle</translation>
    </message>
    <message>
        <source>The size of the source file</source>
        <translation>Die Größe der Quelldatei</translation>
    </message>
    <message>
        <source>The name the converted file gets</source>
        <translation>Der Name der konvertierten Datei</translation>
    </message>
    <message>
        <source>How much of the file is converted</source>
        <translation>Wie viel der Datei konvertiert ist</translation>
    </message>
    <message>
        <source>How much of the source&apos;s time is converted</source>
        <translation>Wie viel der Spieldauer der Quelle konvertiert ist</translation>
    </message>
    <message>
        <source>The size of the converted file so far</source>
        <translation>Die bisherige Größe der konvertierten Datei</translation>
    </message>
    <message>
        <source>Queued, converting, done, failed, stopped or skipped</source>
        <translation>Wartend, wird konvertiert, fertig, fehlgeschlagen, abgebrochen oder übersprungen</translation>
    </message>
    <message>
        <source>%1 percent</source>
        <translation>%1 Prozent</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>not started</source>
        <translation>nicht begonnen</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keine</translation>
    </message>
    <message>
        <source>stopped by quitting</source>
        <translation>beim Beenden abgebrochen</translation>
    </message>
    <message>
        <source>stopped by the user</source>
        <translation>vom Benutzer abgebrochen</translation>
    </message>
</context>
<context>
    <name>tessaly::TfrmAbout</name>
    <message>
        <source>No text viewer is set up to open %1. Open it yourself: %2</source>
        <translation>Zum Öffnen von %1 ist kein Textbetrachter eingerichtet. Öffnen Sie es selbst: %2</translation>
    </message>
    <message>
        <source>No web browser is set up to open %1. Open it yourself: %2</source>
        <translation>Zum Öffnen von %1 ist kein Webbrowser eingerichtet. Öffnen Sie es selbst: %2</translation>
    </message>
    <message>
        <source>the home page</source>
        <translation>die Homepage</translation>
    </message>
    <message>
        <source>the project&apos;s issues page</source>
        <translation>die Seite für Fehlerberichte des Projekts</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>Über %1</translation>
    </message>
    <message>
        <source>Visit our HomePage</source>
        <translation>Besuchen Sie unsere Homepage</translation>
    </message>
    <message>
        <source>Contact us</source>
        <translation>Kontakt</translation>
    </message>
    <message>
        <source>&amp;License</source>
        <translation>&amp;Lizenz</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Home page</source>
        <translation>Homepage</translation>
    </message>
    <message>
        <source>Visit our HomePage: %1</source>
        <translation>Besuchen Sie unsere Homepage: %1</translation>
    </message>
    <message>
        <source>The project&apos;s issues page: %1</source>
        <translation>Die Seite für Fehlerberichte des Projekts: %1</translation>
    </message>
    <message>
        <source>License</source>
        <translation>Lizenz</translation>
    </message>
    <message>
        <source>Opens the licence</source>
        <translation>Öffnet die Lizenz</translation>
    </message>
    <message>
        <source>Close this window</source>
        <translation>Dieses Fenster schließen</translation>
    </message>
</context>
<context>
    <name>tessaly::TfrmConvertOptions</name>
    <message>
        <source>Please select output format</source>
        <translation>Bitte wählen Sie das Ausgabeformat</translation>
    </message>
    <message>
        <source>&amp;Output Format:</source>
        <translation>&amp;Ausgabeformat:</translation>
    </message>
    <message>
        <source>&amp;Video</source>
        <translation>&amp;Video</translation>
    </message>
    <message>
        <source>&amp;Restore Default Settings</source>
        <translation>&amp;Standardeinstellungen wiederherstellen</translation>
    </message>
    <message>
        <source>Frame Size:</source>
        <translation>Bildgröße:</translation>
    </message>
    <message>
        <source>&amp;Bitrate:</source>
        <translation>&amp;Bitrate:</translation>
    </message>
    <message>
        <source>&amp;Framerate:</source>
        <translation>B&amp;ildrate:</translation>
    </message>
    <message>
        <source>&amp;Audio</source>
        <translation>A&amp;udio</translation>
    </message>
    <message>
        <source>Restore &amp;Default Settings</source>
        <translation>Standard&amp;einstellungen wiederherstellen</translation>
    </message>
    <message>
        <source>Bi&amp;trate:</source>
        <translation>Bi&amp;trate:</translation>
    </message>
    <message>
        <source>Sample Rate:</source>
        <translation>Abtastrate:</translation>
    </message>
    <message>
        <source>Channels:</source>
        <translation>Kanäle:</translation>
    </message>
    <message>
        <source>&amp;Normalise loudness (EBU R128)</source>
        <translation>Lautheit &amp;normalisieren (EBU R128)</translation>
    </message>
    <message>
        <source>To -16 LUFS, peaks at most -1.5 dBTP, as streaming services play</source>
        <translation>Auf −16 LUFS, Spitzen höchstens −1,5 dBTP, wie Streamingdienste abspielen</translation>
    </message>
    <message>
        <source>Trac&amp;ks</source>
        <translation>Spu&amp;ren</translation>
    </message>
    <message>
        <source>R&amp;e-encode only the streams that cannot be copied</source>
        <translation>Nur die Datenströme neu &amp;kodieren, die sich nicht kopieren lassen</translation>
    </message>
    <message>
        <source>Otherwise they are left out</source>
        <translation>Sonst werden sie weggelassen</translation>
    </message>
    <message>
        <source>O&amp;utput Folder</source>
        <translation>Ausgabe&amp;ordner</translation>
    </message>
    <message>
        <source>&amp;Convert to the same folder as source file</source>
        <translation>In den &amp;gleichen Ordner wie die Quelldatei konvertieren</translation>
    </message>
    <message>
        <source>Output Folder :</source>
        <translation>Ausgabeordner:</translation>
    </message>
    <message>
        <source>Overwrite Existing File</source>
        <translation>Vorhandene Datei überschreiben</translation>
    </message>
    <message>
        <source>Keep the source fo&amp;lders inside it</source>
        <translation>Ordnerstruktur der Quel&amp;len darin beibehalten</translation>
    </message>
    <message>
        <source>Files added together keep the folders they are in, below the folder that holds them all</source>
        <translation>Gemeinsam hinzugefügte Dateien behalten ihre Ordner unterhalb des Ordners, der sie alle enthält</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>The kind of file to make: container, codecs, device</source>
        <translation>Die Art der Ausgabedatei: Container, Codecs, Gerät</translation>
    </message>
    <message>
        <source>The picture&apos;s width and height in pixels</source>
        <translation>Breite und Höhe des Bildes in Pixeln</translation>
    </message>
    <message>
        <source>Kilobits a second for the picture: more is sharper and bigger</source>
        <translation>Kilobit pro Sekunde für das Bild: Mehr ist schärfer und größer</translation>
    </message>
    <message>
        <source>Pictures a second</source>
        <translation>Bilder pro Sekunde</translation>
    </message>
    <message>
        <source>Kilobits a second for the sound</source>
        <translation>Kilobit pro Sekunde für den Ton</translation>
    </message>
    <message>
        <source>Sound samples a second</source>
        <translation>Tonabtastwerte pro Sekunde</translation>
    </message>
    <message>
        <source>Mono or stereo</source>
        <translation>Mono oder Stereo</translation>
    </message>
    <message>
        <source>Quality</source>
        <translation>Qualität</translation>
    </message>
    <message>
        <source>The picture&apos;s quality level: the file takes what it needs</source>
        <translation>Die Qualitätsstufe des Bildes: Die Datei wird so groß wie nötig</translation>
    </message>
    <message>
        <source>Restore default video settings</source>
        <translation>Standard-Videoeinstellungen wiederherstellen</translation>
    </message>
    <message>
        <source>Puts back the preset&apos;s own frame size, bit rate and frame rate</source>
        <translation>Stellt Bildgröße, Bitrate und Bildrate der Voreinstellung wieder her</translation>
    </message>
    <message>
        <source>Restore default audio settings</source>
        <translation>Standard-Audioeinstellungen wiederherstellen</translation>
    </message>
    <message>
        <source>Puts back the preset&apos;s own sound bit rate, sample rate and channels</source>
        <translation>Stellt Audio-Bitrate, Abtastrate und Kanäle der Voreinstellung wieder her</translation>
    </message>
    <message>
        <source>Normalise loudness (EBU R128)</source>
        <translation>Lautheit normalisieren (EBU R128)</translation>
    </message>
    <message>
        <source>Tracks</source>
        <translation>Spuren</translation>
    </message>
    <message>
        <source>The source&apos;s streams: the ticked ones are kept</source>
        <translation>Die Datenströme der Quelle: Die angehakten werden übernommen</translation>
    </message>
    <message>
        <source>Re-encode only the streams that cannot be copied</source>
        <translation>Nur die Datenströme neu kodieren, die sich nicht kopieren lassen</translation>
    </message>
    <message>
        <source>Convert to the same folder as source file</source>
        <translation>In den gleichen Ordner wie die Quelldatei konvertieren</translation>
    </message>
    <message>
        <source>Each converted file goes beside its source</source>
        <translation>Jede konvertierte Datei kommt neben ihre Quelle</translation>
    </message>
    <message>
        <source>Output folder</source>
        <translation>Ausgabeordner</translation>
    </message>
    <message>
        <source>The converted files go to the folder below</source>
        <translation>Die konvertierten Dateien kommen in den Ordner darunter</translation>
    </message>
    <message>
        <source>Output folder path</source>
        <translation>Pfad des Ausgabeordners</translation>
    </message>
    <message>
        <source>The folder the converted files go to</source>
        <translation>Der Ordner für die konvertierten Dateien</translation>
    </message>
    <message>
        <source>Choose output folder</source>
        <translation>Ausgabeordner wählen</translation>
    </message>
    <message>
        <source>Opens a folder picker</source>
        <translation>Öffnet eine Ordnerauswahl</translation>
    </message>
    <message>
        <source>Keep the source folders inside it</source>
        <translation>Ordnerstruktur der Quellen darin beibehalten</translation>
    </message>
    <message>
        <source>Overwrite existing file</source>
        <translation>Vorhandene Datei überschreiben</translation>
    </message>
    <message>
        <source>A file of the output&apos;s name is replaced; otherwise the new one gets another name</source>
        <translation>Eine Datei mit dem Namen der Ausgabe wird ersetzt; sonst erhält die neue Datei einen anderen Namen</translation>
    </message>
    <message>
        <source>Use these settings</source>
        <translation>Diese Einstellungen verwenden</translation>
    </message>
    <message>
        <source>Close without adding</source>
        <translation>Schließen, ohne hinzuzufügen</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>Opens the help</source>
        <translation>Öffnet die Hilfe</translation>
    </message>
    <message>
        <source>&amp;Quality:</source>
        <translation>&amp;Qualität:</translation>
    </message>
    <message>
        <source>Making a picture...</source>
        <translation>Vorschaubild wird erstellt …</translation>
    </message>
    <message>
        <source>Sound only: no picture</source>
        <translation>Nur Ton: kein Bild</translation>
    </message>
    <message>
        <source>File:</source>
        <translation>Datei:</translation>
    </message>
    <message>
        <source>none (sound only)</source>
        <translation>keine (nur Ton)</translation>
    </message>
    <message>
        <source>Size:</source>
        <translation>Größe:</translation>
    </message>
    <message>
        <source>Frame rate:</source>
        <translation>Bildrate:</translation>
    </message>
    <message>
        <source>Duration:</source>
        <translation>Dauer:</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>Tracks:</source>
        <translation>Spuren:</translation>
    </message>
    <message>
        <source>No picture</source>
        <translation>Kein Bild</translation>
    </message>
    <message>
        <source>A&amp;pply to all %1 files</source>
        <translation>Auf alle %1 Dateien an&amp;wenden</translation>
    </message>
    <message>
        <source>Use these settings for the files that follow as well</source>
        <translation>Diese Einstellungen auch für die folgenden Dateien verwenden</translation>
    </message>
</context>
<context>
    <name>tessaly::TfrmMain</name>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Open video files to convert</source>
        <translation>Zu konvertierende Videodateien öffnen</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Remove selected files</source>
        <translation>Ausgewählte Dateien entfernen</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>Clear all files from list</source>
        <translation>Alle Dateien aus der Liste entfernen</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Starten</translation>
    </message>
    <message>
        <source>Start Converting</source>
        <translation>Konvertierung starten</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stoppen</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pausieren</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Fortsetzen</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>FAQ...</source>
        <translation>Häufige Fragen …</translation>
    </message>
    <message>
        <source>License...</source>
        <translation>Lizenz …</translation>
    </message>
    <message>
        <source>Contact us...</source>
        <translation>Kontakt …</translation>
    </message>
    <message>
        <source>Visit Homepage</source>
        <translation>Homepage besuchen</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Retry failed</source>
        <translation>Fehlgeschlagene wiederholen</translation>
    </message>
    <message>
        <source>Convert again the files that failed, were stopped or skipped</source>
        <translation>Die fehlgeschlagenen, abgebrochenen oder übersprungenen Dateien erneut konvertieren</translation>
    </message>
    <message>
        <source>Run again</source>
        <translation>Erneut ausführen</translation>
    </message>
    <message>
        <source>Convert every file of the list again</source>
        <translation>Alle Dateien der Liste erneut konvertieren</translation>
    </message>
    <message>
        <source>Move up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <source>Convert the selected file earlier</source>
        <translation>Die ausgewählte Datei früher konvertieren</translation>
    </message>
    <message>
        <source>Move down</source>
        <translation>Nach unten</translation>
    </message>
    <message>
        <source>Convert the selected file later</source>
        <translation>Die ausgewählte Datei später konvertieren</translation>
    </message>
    <message>
        <source>Output settings...</source>
        <translation>Ausgabeeinstellungen …</translation>
    </message>
    <message>
        <source>Change the selected file&apos;s output</source>
        <translation>Die Ausgabe der ausgewählten Datei ändern</translation>
    </message>
    <message>
        <source>Show log...</source>
        <translation>Protokoll anzeigen …</translation>
    </message>
    <message>
        <source>What the converter said of the selected file</source>
        <translation>Was der Konverter zur ausgewählten Datei gemeldet hat</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Add, remove and order files, exit</source>
        <translation>Dateien hinzufügen, entfernen und ordnen, beenden</translation>
    </message>
    <message>
        <source>Actions</source>
        <translation>Aktionen</translation>
    </message>
    <message>
        <source>Start, stop, pause and retry</source>
        <translation>Starten, stoppen, pausieren und wiederholen</translation>
    </message>
    <message>
        <source>Help, questions, licence, about</source>
        <translation>Hilfe, Fragen, Lizenz, Über</translation>
    </message>
    <message>
        <source>Files are being converted. Stop converting and quit?</source>
        <translation>Es werden Dateien konvertiert. Konvertierung abbrechen und beenden?</translation>
    </message>
    <message>
        <source>Title bar</source>
        <translation>Titelleiste</translation>
    </message>
    <message>
        <source>Drag to move the window; a double click maximises it</source>
        <translation>Ziehen verschiebt das Fenster; ein Doppelklick maximiert es</translation>
    </message>
    <message>
        <source>Minimise</source>
        <translation>Minimieren</translation>
    </message>
    <message>
        <source>Minimise the window</source>
        <translation>Das Fenster minimieren</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Close the window; during a run, asks first</source>
        <translation>Das Fenster schließen; während einer Konvertierung wird vorher gefragt</translation>
    </message>
    <message>
        <source>The program&apos;s header picture</source>
        <translation>Das Kopfbild des Programms</translation>
    </message>
    <message>
        <source>The File menu: add, remove and order files, exit</source>
        <translation>Das Menü „Datei“: Dateien hinzufügen, entfernen und ordnen, beenden</translation>
    </message>
    <message>
        <source>The Actions menu: start, stop, pause, retry</source>
        <translation>Das Menü „Aktionen“: starten, stoppen, pausieren, wiederholen</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>Opens the Options dialog</source>
        <translation>Öffnet den Dialog „Optionen“</translation>
    </message>
    <message>
        <source>The Help menu: help, questions, licence, about</source>
        <translation>Das Menü „Hilfe“: Hilfe, Fragen, Lizenz, Über</translation>
    </message>
    <message>
        <source>File list</source>
        <translation>Dateiliste</translation>
    </message>
    <message>
        <source>Drop video files here to add them</source>
        <translation>Videodateien zum Hinzufügen hierher ziehen</translation>
    </message>
    <message>
        <source>Files to convert</source>
        <translation>Zu konvertierende Dateien</translation>
    </message>
    <message>
        <source>The files of the list, one a row; Delete removes the selected ones, the menu key shows a row&apos;s own commands</source>
        <translation>Die Dateien der Liste, eine pro Zeile; Entf entfernt die ausgewählten, die Menütaste zeigt die Befehle einer Zeile</translation>
    </message>
    <message>
        <source>Columns</source>
        <translation>Spalten</translation>
    </message>
    <message>
        <source>The captions of the list&apos;s columns; drag one to move it</source>
        <translation>Die Überschriften der Listenspalten; zum Verschieben eine ziehen</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>How the run goes</source>
        <translation>Wie die Konvertierung vorangeht</translation>
    </message>
    <message>
        <source>Overall progress</source>
        <translation>Gesamtfortschritt</translation>
    </message>
    <message>
        <source>How much of this run&apos;s files is converted</source>
        <translation>Wie viel der Dateien dieses Durchlaufs konvertiert ist</translation>
    </message>
    <message>
        <source>Open video files to convert (Ctrl+O)</source>
        <translation>Zu konvertierende Videodateien öffnen (Strg+O)</translation>
    </message>
    <message>
        <source>Remove the selected files from the list (Delete)</source>
        <translation>Die ausgewählten Dateien aus der Liste entfernen (Entf)</translation>
    </message>
    <message>
        <source>Clear all files from the list</source>
        <translation>Alle Dateien aus der Liste entfernen</translation>
    </message>
    <message>
        <source>Start converting the files of the list (F9)</source>
        <translation>Die Konvertierung der Dateien der Liste starten (F9)</translation>
    </message>
    <message>
        <source>Stop converting</source>
        <translation>Die Konvertierung stoppen</translation>
    </message>
    <message>
        <source>Pause converting</source>
        <translation>Die Konvertierung pausieren</translation>
    </message>
    <message>
        <source>Go on converting after a pause</source>
        <translation>Die Konvertierung nach einer Pause fortsetzen</translation>
    </message>
    <message>
        <source>Session log</source>
        <translation>Sitzungsprotokoll</translation>
    </message>
    <message>
        <source>What the converter said during this session</source>
        <translation>Was der Konverter in dieser Sitzung gemeldet hat</translation>
    </message>
    <message>
        <source>Converts video and sound files</source>
        <translation>Konvertiert Video- und Audiodateien</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>Über %1</translation>
    </message>
    <message>
        <source>Visit %1 Homepage</source>
        <translation>Homepage von %1 besuchen</translation>
    </message>
</context>
<context>
    <name>tessaly::TfrmMainLogic</name>
    <message>
        <source>Please select video files to convert</source>
        <translation>Bitte wählen Sie die zu konvertierenden Videodateien</translation>
    </message>
    <message>
        <source>Install FFmpeg&apos;s libraries (on Debian: apt-get install libavcodec59 libavformat59 libavfilter8 libswscale6 libswresample4)</source>
        <translation>Installieren Sie die FFmpeg-Bibliotheken (unter Debian: apt-get install libavcodec59 libavformat59 libavfilter8 libswscale6 libswresample4)</translation>
    </message>
    <message>
        <source> or put them in %1</source>
        <translation> oder legen Sie sie in %1 ab</translation>
    </message>
    <message>
        <source>The media libraries could not be loaded:
%1

%2.</source>
        <translation>Die Medienbibliotheken konnten nicht geladen werden:
%1

%2.</translation>
    </message>
    <message>
        <source>Cannot add %1:
%2</source>
        <translation>%1 kann nicht hinzugefügt werden:
%2</translation>
    </message>
    <message>
        <source>%1: not a regular file</source>
        <translation>%1: keine reguläre Datei</translation>
    </message>
    <message>
        <source>Could not make the folder &apos;%1&apos;: %2</source>
        <translation>Der Ordner „%1“ konnte nicht angelegt werden: %2</translation>
    </message>
    <message>
        <source>the settings file %1 offers no output formats (%2)</source>
        <translation>Die Einstellungsdatei %1 enthält keine Ausgabeformate (%2)</translation>
    </message>
    <message>
        <source>Opening %1...</source>
        <translation>%1 wird geöffnet …</translation>
    </message>
    <message>
        <source>%1: no answer from the file in %2 s (its disk or network share may be slow or gone)</source>
        <translation>%1: keine Antwort von der Datei in %2 s (ihr Datenträger oder ihre Netzwerkfreigabe ist vielleicht langsam oder nicht mehr da)</translation>
    </message>
    <message>
        <source>the output %1 cannot be written: %2</source>
        <translation>Die Ausgabe %1 kann nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>Stop converting this file and remove it from the list?</source>
        <translation>Die Konvertierung dieser Datei abbrechen und sie aus der Liste entfernen?</translation>
    </message>
    <message>
        <source>Remove %1 files from the list%2?</source>
        <translation>%1 Dateien aus der Liste entfernen%2?</translation>
    </message>
    <message>
        <source>, stopping their conversion</source>
        <translation> und ihre Konvertierung abbrechen</translation>
    </message>
    <message>
        <source>%1 was not converted:
%2</source>
        <translation>%1 wurde nicht konvertiert:
%2</translation>
    </message>
    <message>
        <source>%1: not read: another file in its folder gave no answer in %2 s (its disk or network share may be slow or gone)</source>
        <translation>%1: nicht gelesen: eine andere Datei in ihrem Ordner hat in %2 s nicht geantwortet (ihr Datenträger oder ihre Netzwerkfreigabe ist vielleicht langsam oder nicht mehr da)</translation>
    </message>
</context>
<context>
    <name>tessaly::TfrmOptions</name>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Delete target file when canceled</source>
        <translation>Zieldatei beim Abbrechen löschen</translation>
    </message>
    <message>
        <source>Delete &amp;source file after finish conversion</source>
        <translation>&amp;Quelldatei nach abgeschlossener Konvertierung löschen</translation>
    </message>
    <message>
        <source>Open output folder after finish conversion</source>
        <translation>Ausgabeordner nach abgeschlossener Konvertierung öffnen</translation>
    </message>
    <message>
        <source>Shutdown computer when all done</source>
        <translation>Computer herunterfahren, wenn alles fertig ist</translation>
    </message>
    <message>
        <source>Simultaneous &amp;conversions:</source>
        <translation>&amp;Gleichzeitige Konvertierungen:</translation>
    </message>
    <message>
        <source>A file left half made by Stop is removed</source>
        <translation>Eine durch Stoppen halb fertige Datei wird entfernt</translation>
    </message>
    <message>
        <source>Delete source file after finish conversion</source>
        <translation>Quelldatei nach abgeschlossener Konvertierung löschen</translation>
    </message>
    <message>
        <source>Each source converted in full goes to the wastebasket</source>
        <translation>Jede vollständig konvertierte Quelle kommt in den Papierkorb</translation>
    </message>
    <message>
        <source>The folder of the converted files opens when a run ends</source>
        <translation>Der Ordner der konvertierten Dateien öffnet sich am Ende der Konvertierung</translation>
    </message>
    <message>
        <source>The computer powers off when a run ends, after a countdown</source>
        <translation>Der Computer schaltet sich am Ende der Konvertierung nach einem Countdown aus</translation>
    </message>
    <message>
        <source>Simultaneous conversions</source>
        <translation>Gleichzeitige Konvertierungen</translation>
    </message>
    <message>
        <source>How many files convert at once</source>
        <translation>Wie viele Dateien gleichzeitig konvertiert werden</translation>
    </message>
    <message>
        <source>Options pages</source>
        <translation>Seiten der Optionen</translation>
    </message>
    <message>
        <source>General: the output format; Advanced: after a run</source>
        <translation>Allgemein: das Ausgabeformat; Erweitert: nach der Konvertierung</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Erweitert</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>&amp;Apply</source>
        <translation>&amp;Anwenden</translation>
    </message>
    <message>
        <source>Save the options and close</source>
        <translation>Die Optionen speichern und schließen</translation>
    </message>
    <message>
        <source>Close without saving what was not applied</source>
        <translation>Schließen, ohne nicht Angewendetes zu speichern</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Anwenden</translation>
    </message>
    <message>
        <source>Save the options and stay</source>
        <translation>Die Optionen speichern und geöffnet lassen</translation>
    </message>
</context>
<context>
    <name>tessaly::TfrmShutdown</name>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Keep the computer on</source>
        <translation>Den Computer eingeschaltet lassen</translation>
    </message>
    <message>
        <source>Countdown</source>
        <translation>Countdown</translation>
    </message>
    <message>
        <source>Seconds until the computer powers off</source>
        <translation>Sekunden, bis sich der Computer ausschaltet</translation>
    </message>
    <message>
        <source>All files are converted. The computer will power off in %1 seconds.</source>
        <translation>Alle Dateien sind konvertiert. Der Computer schaltet sich in %1 Sekunden aus.</translation>
    </message>
</context>
</TS>
