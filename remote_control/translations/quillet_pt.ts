<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>CTitleWidget</name>
    <message>
        <source>CTitleWidget</source>
        <translation>CTitleWidget</translation>
    </message>
    <message>
        <source>Remote Control</source>
        <translation>Controle Remoto</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fechar</translation>
    </message>
    <message>
        <source>Max</source>
        <translation>Maximizar</translation>
    </message>
    <message>
        <source>Min</source>
        <translation>Minimizar</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Sair</translation>
    </message>
    <message>
        <source>Refresh resolution</source>
        <translation>Atualizar resolução</translation>
    </message>
    <message>
        <source>Prompt</source>
        <translation>Aviso</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Sim</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Não</translation>
    </message>
    <message>
        <source>Do you want to close</source>
        <translation>Deseja fechar o programa</translation>
    </message>
    <message>
        <source>Do you want to logout?</source>
        <translation>Deseja sair?</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Restaurar</translation>
    </message>
</context>
<context>
    <name>QDialogButtonBox</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
</TS>
