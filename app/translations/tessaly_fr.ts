<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR" sourcelanguage="en">
<context>
    <name>TOpenDialog</name>
    <message>
        <source>Video files (*.avi;*.mpeg;*.mpg;*.wmv;*.qt;*.mpm;*.mpv;*.mpa;*.mov;*.dvr-ms;*.mp3;*.ac3;*.aac;*.m4a)</source>
        <translation>Fichiers vidéo (*.avi;*.mpeg;*.mpg;*.wmv;*.qt;*.mpm;*.mpv;*.mpa;*.mov;*.dvr-ms;*.mp3;*.ac3;*.aac;*.m4a)</translation>
    </message>
    <message>
        <source>AVI files (*.avi)</source>
        <translation>Fichiers AVI (*.avi)</translation>
    </message>
    <message>
        <source>MPEG files (*.mpeg;*.mpg;*.mpm;*.mpv;*.mpa)</source>
        <translation>Fichiers MPEG (*.mpeg;*.mpg;*.mpm;*.mpv;*.mpa)</translation>
    </message>
    <message>
        <source>WMV files (*.wmv;*.asf;*.wma)</source>
        <translation>Fichiers WMV (*.wmv;*.asf;*.wma)</translation>
    </message>
    <message>
        <source>Quick Time files (*.qt;*.mov)</source>
        <translation>Fichiers QuickTime (*.qt;*.mov)</translation>
    </message>
    <message>
        <source>MPEG-4 files (*.mp4;*.3gp;*.3g2)</source>
        <translation>Fichiers MPEG-4 (*.mp4;*.3gp;*.3g2)</translation>
    </message>
    <message>
        <source>VOB files (*.vob)</source>
        <translation>Fichiers VOB (*.vob)</translation>
    </message>
    <message>
        <source>Microsoft Recorded TV Show (*.dvr-ms)</source>
        <translation>Émission TV enregistrée Microsoft (*.dvr-ms)</translation>
    </message>
    <message>
        <source>Audio files (*.mp3;*.ac3;*.aac;*.m4a)</source>
        <translation>Fichiers audio (*.mp3;*.ac3;*.aac;*.m4a)</translation>
    </message>
    <message>
        <source>All media files</source>
        <translation>Tous les fichiers multimédias</translation>
    </message>
    <message>
        <source>Matroska files (*.mkv;*.mka)</source>
        <translation>Fichiers Matroska (*.mkv;*.mka)</translation>
    </message>
    <message>
        <source>WebM files (*.webm)</source>
        <translation>Fichiers WebM (*.webm)</translation>
    </message>
    <message>
        <source>MPEG-TS/M2TS files (*.ts;*.m2ts;*.mts)</source>
        <translation>Fichiers MPEG-TS/M2TS (*.ts;*.m2ts;*.mts)</translation>
    </message>
    <message>
        <source>3GP files (*.3gp;*.3g2)</source>
        <translation>Fichiers 3GP (*.3gp;*.3g2)</translation>
    </message>
    <message>
        <source>Flash Video files (*.flv)</source>
        <translation>Fichiers Flash Video (*.flv)</translation>
    </message>
    <message>
        <source>FLAC files (*.flac)</source>
        <translation>Fichiers FLAC (*.flac)</translation>
    </message>
    <message>
        <source>Opus files (*.opus)</source>
        <translation>Fichiers Opus (*.opus)</translation>
    </message>
    <message>
        <source>Ogg files (*.ogg;*.oga;*.ogv)</source>
        <translation>Fichiers Ogg (*.ogg;*.oga;*.ogv)</translation>
    </message>
    <message>
        <source>WAV files (*.wav)</source>
        <translation>Fichiers WAV (*.wav)</translation>
    </message>
    <message>
        <source>M4A/AAC files (*.m4a;*.aac)</source>
        <translation>Fichiers M4A/AAC (*.m4a;*.aac)</translation>
    </message>
    <message>
        <source>MP3 files (*.mp3)</source>
        <translation>Fichiers MP3 (*.mp3)</translation>
    </message>
    <message>
        <source>All files (*.*)</source>
        <translation>Tous les fichiers (*.*)</translation>
    </message>
</context>
<context>
    <name>TQueueStore</name>
    <message>
        <source>The queue %1 is in use by another Tessaly window: this window&apos;s list is not kept.</source>
        <translation>La file d’attente %1 est utilisée par une autre fenêtre de Tessaly&#xa0;: la liste de cette fenêtre ne sera pas conservée.</translation>
    </message>
    <message>
        <source>The queue of the last session cannot be read:
%1</source>
        <translation>Impossible de lire la file d’attente de la dernière session&#xa0;:
%1</translation>
    </message>
    <message>
        <source>The queue cannot be kept for the next start:
%1</source>
        <translation>Impossible de conserver la file d’attente pour le prochain démarrage&#xa0;:
%1</translation>
    </message>
</context>
<context>
    <name>TRunReporter</name>
    <message>
        <source>file converted</source>
        <translation>fichier converti</translation>
    </message>
    <message>
        <source>files converted</source>
        <translation>fichiers convertis</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>en échec</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>arrêtés</translation>
    </message>
    <message>
        <source>Conversion finished</source>
        <translation>Conversion terminée</translation>
    </message>
    <message>
        <source>, time left: %1</source>
        <translation>, temps restant&#xa0;: %1</translation>
    </message>
    <message>
        <source>Paused, overall progress: %1%</source>
        <translation>En pause, progression totale&#xa0;: %1&#x202f;%</translation>
    </message>
    <message>
        <source>%1: %2 of %3 files converted</source>
        <translation>%1&#xa0;: %2 fichiers sur %3 convertis</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Arrêté</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Terminé</translation>
    </message>
    <message>
        <source>Overall progress: %1%</source>
        <translation>Progression totale&#xa0;: %1&#x202f;%</translation>
    </message>
    <message>
        <source>Converting videos</source>
        <translation>Conversion de vidéos</translation>
    </message>
</context>
<context>
    <name>TfrmConvertOptionsLogic</name>
    <message>
        <source>Select Output Folder</source>
        <translation>Choisir le dossier de sortie</translation>
    </message>
    <message>
        <source>Output folder cannot be located in CD-ROM.</source>
        <translation>Le dossier de sortie ne peut pas se trouver sur un CD-ROM.</translation>
    </message>
    <message>
        <source>Input folder is located in CD-ROM, please select output folder.</source>
        <translation>Le dossier d’entrée se trouve sur un CD-ROM, veuillez choisir un dossier de sortie.</translation>
    </message>
    <message>
        <source>Mono</source>
        <translation>Mono</translation>
    </message>
    <message>
        <source>Stereo</source>
        <translation>Stéréo</translation>
    </message>
    <message>
        <source>Best</source>
        <translation>Optimale</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Haute</translation>
    </message>
    <message>
        <source>Standard</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>Small</source>
        <translation>Compacte</translation>
    </message>
    <message>
        <source>Same as source file</source>
        <translation>Comme le fichier source</translation>
    </message>
</context>
<context>
    <name>tessaly::TJobListModel</name>
    <message>
        <source>Queued</source>
        <translation>En attente</translation>
    </message>
    <message>
        <source>Converting</source>
        <translation>Conversion en cours</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Terminé</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Échec</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Arrêté</translation>
    </message>
    <message>
        <source>Skipped</source>
        <translation>Ignoré</translation>
    </message>
    <message>
        <source>Done with warnings</source>
        <translation>Terminé avec avertissements</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>En pause</translation>
    </message>
    <message>
        <source>Input File</source>
        <translation>Fichier d’entrée</translation>
    </message>
    <message>
        <source>Total Time</source>
        <translation>Durée totale</translation>
    </message>
    <message>
        <source>Source Size</source>
        <translation>Taille source</translation>
    </message>
    <message>
        <source>Output File</source>
        <translation>Fichier de sortie</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Progression</translation>
    </message>
    <message>
        <source>Current Time</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>Output Size</source>
        <translation>Taille sortie</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>État</translation>
    </message>
    <message>
        <source>The file to convert</source>
        <translation>Le fichier à convertir</translation>
    </message>
    <message>
        <source>How long the source plays</source>
        <translation>La durée de la source</translation>
    </message>
    <message>
        <source>The size of the source file</source>
        <translation>La taille du fichier source</translation>
    </message>
    <message>
        <source>The name the converted file gets</source>
        <translation>Le nom du fichier converti</translation>
    </message>
    <message>
        <source>How much of the file is converted</source>
        <translation>La part du fichier déjà convertie</translation>
    </message>
    <message>
        <source>How much of the source&apos;s time is converted</source>
        <translation>La part de la durée de la source déjà convertie</translation>
    </message>
    <message>
        <source>The size of the converted file so far</source>
        <translation>La taille actuelle du fichier converti</translation>
    </message>
    <message>
        <source>Queued, converting, done, failed, stopped or skipped</source>
        <translation>En attente, en cours, terminé, en échec, arrêté ou ignoré</translation>
    </message>
    <message>
        <source>%1 percent</source>
        <translation>%1 pour cent</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>inconnu</translation>
    </message>
    <message>
        <source>not started</source>
        <translation>non commencé</translation>
    </message>
    <message>
        <source>none</source>
        <translation>aucun</translation>
    </message>
    <message>
        <source>stopped by quitting</source>
        <translation>arrêté en quittant</translation>
    </message>
    <message>
        <source>stopped by the user</source>
        <translation>arrêté par l’utilisateur</translation>
    </message>
</context>
<context>
    <name>tessaly::TfrmAbout</name>
    <message>
        <source>No text viewer is set up to open %1. Open it yourself: %2</source>
        <translation>Aucune visionneuse de texte n’est configurée pour ouvrir %1. Ouvrez-le vous-même&#xa0;: %2</translation>
    </message>
    <message>
        <source>No web browser is set up to open %1. Open it yourself: %2</source>
        <translation>Aucun navigateur web n’est configuré pour ouvrir %1. Ouvrez-le vous-même&#xa0;: %2</translation>
    </message>
    <message>
        <source>the home page</source>
        <translation>la page d’accueil</translation>
    </message>
    <message>
        <source>the project&apos;s issues page</source>
        <translation>la page des tickets du projet</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>À propos de %1</translation>
    </message>
    <message>
        <source>Visit our HomePage</source>
        <translation>Visitez notre page d’accueil</translation>
    </message>
    <message>
        <source>Contact us</source>
        <translation>Nous contacter</translation>
    </message>
    <message>
        <source>&amp;License</source>
        <translation>&amp;Licence</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Home page</source>
        <translation>Page d’accueil</translation>
    </message>
    <message>
        <source>Visit our HomePage: %1</source>
        <translation>Visitez notre page d’accueil&#xa0;: %1</translation>
    </message>
    <message>
        <source>The project&apos;s issues page: %1</source>
        <translation>La page des tickets du projet&#xa0;: %1</translation>
    </message>
    <message>
        <source>License</source>
        <translation>Licence</translation>
    </message>
    <message>
        <source>Opens the licence</source>
        <translation>Ouvre la licence</translation>
    </message>
    <message>
        <source>Close this window</source>
        <translation>Fermer cette fenêtre</translation>
    </message>
</context>
<context>
    <name>tessaly::TfrmConvertOptions</name>
    <message>
        <source>Please select output format</source>
        <translation>Veuillez choisir le format de sortie</translation>
    </message>
    <message>
        <source>&amp;Output Format:</source>
        <translation>&amp;Format de sortie&#xa0;:</translation>
    </message>
    <message>
        <source>&amp;Video</source>
        <translation>&amp;Vidéo</translation>
    </message>
    <message>
        <source>&amp;Restore Default Settings</source>
        <translation>&amp;Rétablir les paramètres par défaut</translation>
    </message>
    <message>
        <source>Frame Size:</source>
        <translation>Taille d’image&#xa0;:</translation>
    </message>
    <message>
        <source>&amp;Bitrate:</source>
        <translation>&amp;Débit binaire&#xa0;:</translation>
    </message>
    <message>
        <source>&amp;Framerate:</source>
        <translation>Fréquence d’&amp;images&#xa0;:</translation>
    </message>
    <message>
        <source>&amp;Audio</source>
        <translation>&amp;Audio</translation>
    </message>
    <message>
        <source>Restore &amp;Default Settings</source>
        <translation>Rétablir &amp;les paramètres par défaut</translation>
    </message>
    <message>
        <source>Bi&amp;trate:</source>
        <translation>Débit &amp;binaire&#xa0;:</translation>
    </message>
    <message>
        <source>Sample Rate:</source>
        <translation>Fréquence d’échantillonnage&#xa0;:</translation>
    </message>
    <message>
        <source>Channels:</source>
        <translation>Canaux&#xa0;:</translation>
    </message>
    <message>
        <source>&amp;Normalise loudness (EBU R128)</source>
        <translation>&amp;Normaliser l’intensité sonore (EBU R128)</translation>
    </message>
    <message>
        <source>To -16 LUFS, peaks at most -1.5 dBTP, as streaming services play</source>
        <translation>À −16&#xa0;LUFS, crêtes à −1,5&#xa0;dBTP au plus, comme les services de streaming</translation>
    </message>
    <message>
        <source>Trac&amp;ks</source>
        <translation>&amp;Pistes</translation>
    </message>
    <message>
        <source>R&amp;e-encode only the streams that cannot be copied</source>
        <translation>Réencoder uniquement les flu&amp;x impossibles à copier</translation>
    </message>
    <message>
        <source>Otherwise they are left out</source>
        <translation>Sinon, ils sont omis</translation>
    </message>
    <message>
        <source>O&amp;utput Folder</source>
        <translation>D&amp;ossier de sortie</translation>
    </message>
    <message>
        <source>&amp;Convert to the same folder as source file</source>
        <translation>&amp;Convertir dans le dossier du fichier source</translation>
    </message>
    <message>
        <source>Output Folder :</source>
        <translation>Dossier de sortie&#xa0;:</translation>
    </message>
    <message>
        <source>Overwrite Existing File</source>
        <translation>Écraser le fichier existant</translation>
    </message>
    <message>
        <source>Keep the source fo&amp;lders inside it</source>
        <translation>Conserver les so&amp;us-dossiers des sources</translation>
    </message>
    <message>
        <source>Files added together keep the folders they are in, below the folder that holds them all</source>
        <translation>Les fichiers ajoutés ensemble gardent leurs dossiers, sous le dossier qui les contient tous</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>Aid&amp;e</translation>
    </message>
    <message>
        <source>The kind of file to make: container, codecs, device</source>
        <translation>Le type de fichier à créer&#xa0;: conteneur, codecs, appareil</translation>
    </message>
    <message>
        <source>The picture&apos;s width and height in pixels</source>
        <translation>La largeur et la hauteur de l’image en pixels</translation>
    </message>
    <message>
        <source>Kilobits a second for the picture: more is sharper and bigger</source>
        <translation>Kilobits par seconde pour l’image&#xa0;: plus il y en a, plus l’image est nette et le fichier volumineux</translation>
    </message>
    <message>
        <source>Pictures a second</source>
        <translation>Images par seconde</translation>
    </message>
    <message>
        <source>Kilobits a second for the sound</source>
        <translation>Kilobits par seconde pour le son</translation>
    </message>
    <message>
        <source>Sound samples a second</source>
        <translation>Échantillons sonores par seconde</translation>
    </message>
    <message>
        <source>Mono or stereo</source>
        <translation>Mono ou stéréo</translation>
    </message>
    <message>
        <source>Quality</source>
        <translation>Qualité</translation>
    </message>
    <message>
        <source>The picture&apos;s quality level: the file takes what it needs</source>
        <translation>Le niveau de qualité de l’image&#xa0;: le fichier prend la taille nécessaire</translation>
    </message>
    <message>
        <source>Restore default video settings</source>
        <translation>Rétablir les paramètres vidéo par défaut</translation>
    </message>
    <message>
        <source>Puts back the preset&apos;s own frame size, bit rate and frame rate</source>
        <translation>Rétablit la taille d’image, le débit binaire et la fréquence d’images du préréglage</translation>
    </message>
    <message>
        <source>Restore default audio settings</source>
        <translation>Rétablir les paramètres audio par défaut</translation>
    </message>
    <message>
        <source>Puts back the preset&apos;s own sound bit rate, sample rate and channels</source>
        <translation>Rétablit le débit binaire audio, la fréquence d’échantillonnage et les canaux du préréglage</translation>
    </message>
    <message>
        <source>Normalise loudness (EBU R128)</source>
        <translation>Normaliser l’intensité sonore (EBU R128)</translation>
    </message>
    <message>
        <source>Tracks</source>
        <translation>Pistes</translation>
    </message>
    <message>
        <source>The source&apos;s streams: the ticked ones are kept</source>
        <translation>Les flux de la source&#xa0;: ceux qui sont cochés sont conservés</translation>
    </message>
    <message>
        <source>Re-encode only the streams that cannot be copied</source>
        <translation>Réencoder uniquement les flux impossibles à copier</translation>
    </message>
    <message>
        <source>Convert to the same folder as source file</source>
        <translation>Convertir dans le dossier du fichier source</translation>
    </message>
    <message>
        <source>Each converted file goes beside its source</source>
        <translation>Chaque fichier converti est placé à côté de sa source</translation>
    </message>
    <message>
        <source>Output folder</source>
        <translation>Dossier de sortie</translation>
    </message>
    <message>
        <source>The converted files go to the folder below</source>
        <translation>Les fichiers convertis vont dans le dossier ci-dessous</translation>
    </message>
    <message>
        <source>Output folder path</source>
        <translation>Chemin du dossier de sortie</translation>
    </message>
    <message>
        <source>The folder the converted files go to</source>
        <translation>Le dossier des fichiers convertis</translation>
    </message>
    <message>
        <source>Choose output folder</source>
        <translation>Choisir le dossier de sortie</translation>
    </message>
    <message>
        <source>Opens a folder picker</source>
        <translation>Ouvre un sélecteur de dossier</translation>
    </message>
    <message>
        <source>Keep the source folders inside it</source>
        <translation>Conserver les sous-dossiers des sources</translation>
    </message>
    <message>
        <source>Overwrite existing file</source>
        <translation>Écraser le fichier existant</translation>
    </message>
    <message>
        <source>A file of the output&apos;s name is replaced; otherwise the new one gets another name</source>
        <translation>Un fichier portant le nom de la sortie est remplacé&#x202f;; sinon, le nouveau reçoit un autre nom</translation>
    </message>
    <message>
        <source>Use these settings</source>
        <translation>Utiliser ces paramètres</translation>
    </message>
    <message>
        <source>Close without adding</source>
        <translation>Fermer sans ajouter</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aide</translation>
    </message>
    <message>
        <source>Opens the help</source>
        <translation>Ouvre l’aide</translation>
    </message>
    <message>
        <source>&amp;Quality:</source>
        <translation>&amp;Qualité&#xa0;:</translation>
    </message>
    <message>
        <source>Making a picture...</source>
        <translation>Création de l’aperçu…</translation>
    </message>
    <message>
        <source>Sound only: no picture</source>
        <translation>Son seul&#xa0;: pas d’image</translation>
    </message>
    <message>
        <source>File:</source>
        <translation>Fichier&#xa0;:</translation>
    </message>
    <message>
        <source>none (sound only)</source>
        <translation>aucune (son seul)</translation>
    </message>
    <message>
        <source>Size:</source>
        <translation>Taille&#xa0;:</translation>
    </message>
    <message>
        <source>Frame rate:</source>
        <translation>Fréquence d’images&#xa0;:</translation>
    </message>
    <message>
        <source>Duration:</source>
        <translation>Durée&#xa0;:</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>inconnue</translation>
    </message>
    <message>
        <source>Tracks:</source>
        <translation>Pistes&#xa0;:</translation>
    </message>
    <message>
        <source>No picture</source>
        <translation>Pas d’image</translation>
    </message>
    <message>
        <source>A&amp;pply to all %1 files</source>
        <translation>Appliquer à &amp;tous les %1 fichiers</translation>
    </message>
    <message>
        <source>Use these settings for the files that follow as well</source>
        <translation>Utiliser aussi ces paramètres pour les fichiers suivants</translation>
    </message>
</context>
<context>
    <name>tessaly::TfrmMain</name>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Ajouter</translation>
    </message>
    <message>
        <source>Open video files to convert</source>
        <translation>Ouvrir des fichiers vidéo à convertir</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Retirer</translation>
    </message>
    <message>
        <source>Remove selected files</source>
        <translation>Retirer les fichiers sélectionnés</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Vider</translation>
    </message>
    <message>
        <source>Clear all files from list</source>
        <translation>Retirer tous les fichiers de la liste</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Démarrer</translation>
    </message>
    <message>
        <source>Start Converting</source>
        <translation>Démarrer la conversion</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Arrêter</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Reprendre</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aide</translation>
    </message>
    <message>
        <source>FAQ...</source>
        <translation>Questions fréquentes…</translation>
    </message>
    <message>
        <source>License...</source>
        <translation>Licence…</translation>
    </message>
    <message>
        <source>Contact us...</source>
        <translation>Nous contacter…</translation>
    </message>
    <message>
        <source>Visit Homepage</source>
        <translation>Visiter la page d’accueil</translation>
    </message>
    <message>
        <source>About</source>
        <translation>À propos</translation>
    </message>
    <message>
        <source>Retry failed</source>
        <translation>Relancer les échecs</translation>
    </message>
    <message>
        <source>Convert again the files that failed, were stopped or skipped</source>
        <translation>Convertir à nouveau les fichiers en échec, arrêtés ou ignorés</translation>
    </message>
    <message>
        <source>Run again</source>
        <translation>Tout relancer</translation>
    </message>
    <message>
        <source>Convert every file of the list again</source>
        <translation>Convertir à nouveau tous les fichiers de la liste</translation>
    </message>
    <message>
        <source>Move up</source>
        <translation>Monter</translation>
    </message>
    <message>
        <source>Convert the selected file earlier</source>
        <translation>Convertir plus tôt le fichier sélectionné</translation>
    </message>
    <message>
        <source>Move down</source>
        <translation>Descendre</translation>
    </message>
    <message>
        <source>Convert the selected file later</source>
        <translation>Convertir plus tard le fichier sélectionné</translation>
    </message>
    <message>
        <source>Output settings...</source>
        <translation>Paramètres de sortie…</translation>
    </message>
    <message>
        <source>Change the selected file&apos;s output</source>
        <translation>Modifier la sortie du fichier sélectionné</translation>
    </message>
    <message>
        <source>Show log...</source>
        <translation>Afficher le journal…</translation>
    </message>
    <message>
        <source>What the converter said of the selected file</source>
        <translation>Ce que le convertisseur a signalé pour le fichier sélectionné</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Fichier</translation>
    </message>
    <message>
        <source>Add, remove and order files, exit</source>
        <translation>Ajouter, retirer et ordonner les fichiers, quitter</translation>
    </message>
    <message>
        <source>Actions</source>
        <translation>Conversion</translation>
    </message>
    <message>
        <source>Start, stop, pause and retry</source>
        <translation>Démarrer, arrêter, mettre en pause et relancer</translation>
    </message>
    <message>
        <source>Help, questions, licence, about</source>
        <translation>Aide, questions, licence, à propos</translation>
    </message>
    <message>
        <source>Files are being converted. Stop converting and quit?</source>
        <translation>Des fichiers sont en cours de conversion. Arrêter la conversion et quitter&#x202f;?</translation>
    </message>
    <message>
        <source>Title bar</source>
        <translation>Barre de titre</translation>
    </message>
    <message>
        <source>Drag to move the window; a double click maximises it</source>
        <translation>Faites glisser pour déplacer la fenêtre&#x202f;; un double-clic l’agrandit</translation>
    </message>
    <message>
        <source>Minimise</source>
        <translation>Réduire</translation>
    </message>
    <message>
        <source>Minimise the window</source>
        <translation>Réduire la fenêtre</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Close the window; during a run, asks first</source>
        <translation>Fermer la fenêtre&#x202f;; pendant une conversion, demande d’abord</translation>
    </message>
    <message>
        <source>The program&apos;s header picture</source>
        <translation>L’image d’en-tête du programme</translation>
    </message>
    <message>
        <source>The File menu: add, remove and order files, exit</source>
        <translation>Le menu «&#xa0;Fichier&#xa0;»&#xa0;: ajouter, retirer et ordonner les fichiers, quitter</translation>
    </message>
    <message>
        <source>The Actions menu: start, stop, pause, retry</source>
        <translation>Le menu «&#xa0;Conversion&#xa0;»&#xa0;: démarrer, arrêter, mettre en pause, relancer</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>Opens the Options dialog</source>
        <translation>Ouvre la boîte de dialogue «&#xa0;Options&#xa0;»</translation>
    </message>
    <message>
        <source>The Help menu: help, questions, licence, about</source>
        <translation>Le menu «&#xa0;Aide&#xa0;»&#xa0;: aide, questions, licence, à propos</translation>
    </message>
    <message>
        <source>File list</source>
        <translation>Liste des fichiers</translation>
    </message>
    <message>
        <source>Drop video files here to add them</source>
        <translation>Déposez des fichiers vidéo ici pour les ajouter</translation>
    </message>
    <message>
        <source>Files to convert</source>
        <translation>Fichiers à convertir</translation>
    </message>
    <message>
        <source>The files of the list, one a row; Delete removes the selected ones, the menu key shows a row&apos;s own commands</source>
        <translation>Les fichiers de la liste, un par ligne&#x202f;; Suppr retire ceux qui sont sélectionnés, la touche Menu affiche les commandes d’une ligne</translation>
    </message>
    <message>
        <source>Columns</source>
        <translation>Colonnes</translation>
    </message>
    <message>
        <source>The captions of the list&apos;s columns; drag one to move it</source>
        <translation>Les en-têtes des colonnes de la liste&#x202f;; faites-en glisser un pour le déplacer</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>État</translation>
    </message>
    <message>
        <source>How the run goes</source>
        <translation>L’avancement de la conversion</translation>
    </message>
    <message>
        <source>Overall progress</source>
        <translation>Progression totale</translation>
    </message>
    <message>
        <source>How much of this run&apos;s files is converted</source>
        <translation>La part des fichiers de cette conversion déjà convertie</translation>
    </message>
    <message>
        <source>Open video files to convert (Ctrl+O)</source>
        <translation>Ouvrir des fichiers vidéo à convertir (Ctrl+O)</translation>
    </message>
    <message>
        <source>Remove the selected files from the list (Delete)</source>
        <translation>Retirer de la liste les fichiers sélectionnés (Suppr)</translation>
    </message>
    <message>
        <source>Clear all files from the list</source>
        <translation>Retirer tous les fichiers de la liste</translation>
    </message>
    <message>
        <source>Start converting the files of the list (F9)</source>
        <translation>Démarrer la conversion des fichiers de la liste (F9)</translation>
    </message>
    <message>
        <source>Stop converting</source>
        <translation>Arrêter la conversion</translation>
    </message>
    <message>
        <source>Pause converting</source>
        <translation>Mettre la conversion en pause</translation>
    </message>
    <message>
        <source>Go on converting after a pause</source>
        <translation>Reprendre la conversion après une pause</translation>
    </message>
    <message>
        <source>Session log</source>
        <translation>Journal de la session</translation>
    </message>
    <message>
        <source>What the converter said during this session</source>
        <translation>Ce que le convertisseur a signalé pendant cette session</translation>
    </message>
    <message>
        <source>Converts video and sound files</source>
        <translation>Convertit des fichiers vidéo et audio</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>À propos de %1</translation>
    </message>
    <message>
        <source>Visit %1 Homepage</source>
        <translation>Visiter la page d’accueil de %1</translation>
    </message>
</context>
<context>
    <name>tessaly::TfrmMainLogic</name>
    <message>
        <source>Please select video files to convert</source>
        <translation>Veuillez choisir les fichiers vidéo à convertir</translation>
    </message>
    <message>
        <source>Install FFmpeg&apos;s libraries (on Debian: apt-get install libavcodec59 libavformat59 libavfilter8 libswscale6 libswresample4)</source>
        <translation>Installez les bibliothèques de FFmpeg (sous Debian&#xa0;: apt-get install libavcodec59 libavformat59 libavfilter8 libswscale6 libswresample4)</translation>
    </message>
    <message>
        <source> or put them in %1</source>
        <translation> ou placez-les dans %1</translation>
    </message>
    <message>
        <source>The media libraries could not be loaded:
%1

%2.</source>
        <translation>Impossible de charger les bibliothèques multimédias&#xa0;:
%1

%2.</translation>
    </message>
    <message>
        <source>Cannot add %1:
%2</source>
        <translation>Impossible d’ajouter %1&#xa0;:
%2</translation>
    </message>
    <message>
        <source>%1: not a regular file</source>
        <translation>%1&#xa0;: pas un fichier ordinaire</translation>
    </message>
    <message>
        <source>Could not make the folder &apos;%1&apos;: %2</source>
        <translation>Impossible de créer le dossier «&#xa0;%1&#xa0;»&#xa0;: %2</translation>
    </message>
    <message>
        <source>the settings file %1 offers no output formats (%2)</source>
        <translation>le fichier de paramètres %1 ne propose aucun format de sortie (%2)</translation>
    </message>
    <message>
        <source>Opening %1...</source>
        <translation>Ouverture de %1…</translation>
    </message>
    <message>
        <source>%1: no answer from the file in %2 s (its disk or network share may be slow or gone)</source>
        <translation>%1&#xa0;: aucune réponse du fichier en %2&#xa0;s (son disque ou son partage réseau est peut-être lent ou absent)</translation>
    </message>
    <message>
        <source>the output %1 cannot be written: %2</source>
        <translation>impossible d’écrire la sortie %1&#xa0;: %2</translation>
    </message>
    <message>
        <source>Stop converting this file and remove it from the list?</source>
        <translation>Arrêter la conversion de ce fichier et le retirer de la liste&#x202f;?</translation>
    </message>
    <message>
        <source>Remove %1 files from the list%2?</source>
        <translation>Retirer %1 fichiers de la liste%2&#x202f;?</translation>
    </message>
    <message>
        <source>, stopping their conversion</source>
        <translation> en arrêtant leur conversion</translation>
    </message>
    <message>
        <source>%1 was not converted:
%2</source>
        <translation>%1 n’a pas été converti&#xa0;:
%2</translation>
    </message>
    <message>
        <source>%1: not read: another file in its folder gave no answer in %2 s (its disk or network share may be slow or gone)</source>
        <translation>%1&#xa0;: non lu&#xa0;: un autre fichier de son dossier n’a pas répondu en %2&#xa0;s (son disque ou son partage réseau est peut-être lent ou absent)</translation>
    </message>
</context>
<context>
    <name>tessaly::TfrmOptions</name>
    <message>
        <source>Options</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Général</translation>
    </message>
    <message>
        <source>Delete target file when canceled</source>
        <translation>Supprimer le fichier cible en cas d’annulation</translation>
    </message>
    <message>
        <source>Delete &amp;source file after finish conversion</source>
        <translation>Supprimer le fichier &amp;source après la conversion</translation>
    </message>
    <message>
        <source>Open output folder after finish conversion</source>
        <translation>Ouvrir le dossier de sortie après la conversion</translation>
    </message>
    <message>
        <source>Shutdown computer when all done</source>
        <translation>Éteindre l’ordinateur une fois tout terminé</translation>
    </message>
    <message>
        <source>Simultaneous &amp;conversions:</source>
        <translation>&amp;Conversions simultanées&#xa0;:</translation>
    </message>
    <message>
        <source>A file left half made by Stop is removed</source>
        <translation>Un fichier laissé inachevé par l’arrêt est supprimé</translation>
    </message>
    <message>
        <source>Delete source file after finish conversion</source>
        <translation>Supprimer le fichier source après la conversion</translation>
    </message>
    <message>
        <source>Each source converted in full goes to the wastebasket</source>
        <translation>Chaque source entièrement convertie va à la corbeille</translation>
    </message>
    <message>
        <source>The folder of the converted files opens when a run ends</source>
        <translation>Le dossier des fichiers convertis s’ouvre à la fin de la conversion</translation>
    </message>
    <message>
        <source>The computer powers off when a run ends, after a countdown</source>
        <translation>L’ordinateur s’éteint à la fin de la conversion, après un compte à rebours</translation>
    </message>
    <message>
        <source>Simultaneous conversions</source>
        <translation>Conversions simultanées</translation>
    </message>
    <message>
        <source>How many files convert at once</source>
        <translation>Le nombre de fichiers convertis en même temps</translation>
    </message>
    <message>
        <source>Options pages</source>
        <translation>Pages des options</translation>
    </message>
    <message>
        <source>General: the output format; Advanced: after a run</source>
        <translation>Général&#xa0;: le format de sortie&#x202f;; Avancé&#xa0;: après la conversion</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avancé</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>&amp;Apply</source>
        <translation>&amp;Appliquer</translation>
    </message>
    <message>
        <source>Save the options and close</source>
        <translation>Enregistrer les options et fermer</translation>
    </message>
    <message>
        <source>Close without saving what was not applied</source>
        <translation>Fermer sans enregistrer ce qui n’a pas été appliqué</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Appliquer</translation>
    </message>
    <message>
        <source>Save the options and stay</source>
        <translation>Enregistrer les options et rester</translation>
    </message>
</context>
<context>
    <name>tessaly::TfrmShutdown</name>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Keep the computer on</source>
        <translation>Laisser l’ordinateur allumé</translation>
    </message>
    <message>
        <source>Countdown</source>
        <translation>Compte à rebours</translation>
    </message>
    <message>
        <source>Seconds until the computer powers off</source>
        <translation>Secondes avant l’extinction de l’ordinateur</translation>
    </message>
    <message>
        <source>All files are converted. The computer will power off in %1 seconds.</source>
        <translation>Tous les fichiers sont convertis. L’ordinateur s’éteindra dans %1 secondes.</translation>
    </message>
</context>
</TS>
